export interface HsvaColor {
  h: number
  s: number
  v: number
  a: number
}

export type ColorChannel = 'hue' | 'saturation' | 'lightness' | 'alpha' | 'red' | 'green' | 'blue'

export const CHANNELS: Record<ColorChannel, { min: number; max: number; step: number }> = {
  hue: { min: 0, max: 360, step: 1 },
  saturation: { min: 0, max: 100, step: 1 },
  lightness: { min: 0, max: 100, step: 1 },
  alpha: { min: 0, max: 1, step: 0.01 },
  red: { min: 0, max: 255, step: 1 },
  green: { min: 0, max: 255, step: 1 },
  blue: { min: 0, max: 255, step: 1 },
}

export const DEFAULT_SWATCHES = ['#000000', '#ffffff', '#ef4444', '#f97316', '#f59e0b', '#84cc16', '#22c55e', '#06b6d4', '#3b82f6', '#8b5cf6', '#ec4899', '#64748b']

export function channelOutput(channel: ColorChannel, value: number): string {
  if (channel === 'hue') return `${Math.round(value)}°`
  if (channel === 'alpha') return `${Math.round(value * 100)}%`
  return String(Math.round(value))
}

/** HSV to HSL, all in percent. */
export function hsvToHsl(h: number, s: number, v: number): { h: number; s: number; l: number } {
  const l = v * (1 - s / 200)
  const sl = l === 0 || l === 100 ? 0 : ((v - l) / Math.min(l, 100 - l)) * 100
  return { h, s: sl, l }
}

export function hsvaToHslaText(c: HsvaColor): string {
  const { h, s, l } = hsvToHsl(c.h, c.s, c.v)
  return `hsla(${h}, ${s.toFixed(1)}%, ${l.toFixed(1)}%, ${c.a})`
}

/** The opaque colour of an HSV value as "#rrggbb" (alpha plays no part). */
export function hsvToHex(h: number, s: number, v: number): string {
  const sv = s / 100
  const vv = v / 100
  const f = (n: number) => {
    const k = (n + h / 60) % 6
    return vv - vv * sv * Math.max(0, Math.min(k, 4 - k, 1))
  }
  const hex = (x: number) => Math.round(x * 255).toString(16).padStart(2, '0')
  return `#${hex(f(5))}${hex(f(3))}${hex(f(1))}`
}

export function expandShortHex(hex: string): string {
  return /^#[0-9a-f]{3}$/i.test(hex) ? '#' + [...hex.slice(1)].map((c) => c + c).join('') : hex
}

/** Hex text (at least 7 characters) to HSV; shorter texts change nothing (null). */
export function hexToHsv(hex: string, alpha = 1): HsvaColor | null {
  if (hex.length < 7) return null
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex)
  if (!m) return null
  const [r, g, b] = [m[1], m[2], m[3]].map((x) => parseInt(x!, 16) / 255) as [number, number, number]
  const max = Math.max(r, g, b)
  const min = Math.min(r, g, b)
  const delta = max - min
  const v = Math.round(max * 100)
  const s = max === 0 ? 0 : Math.round((delta / max) * 100)
  let h = 0
  if (delta !== 0) {
    if (max === r) h = ((g - b) / delta) % 6
    else if (max === g) h = (b - r) / delta + 2
    else h = (r - g) / delta + 4
    h = Math.round(h * 60)
    if (h < 0) h += 360
  }
  return { h, s, v, a: alpha }
}

/** Pointer fraction along a slider track to a channel value. */
export function sliderValueFromFraction(channel: ColorChannel, fraction: number): number {
  const { min, max, step } = CHANNELS[channel]
  const f = Math.min(1, Math.max(0, fraction))
  const raw = Math.round((f * (max - min) + min) / step) * step
  return Math.min(max, Math.max(min, Number(raw.toFixed(2))))
}

export function areaValueFromFractions(fx: number, fy: number): { x: number; y: number } {
  const c = (n: number) => Math.round(Math.min(100, Math.max(0, n)))
  return { x: c(fx * 100), y: c((1 - fy) * 100) }
}
