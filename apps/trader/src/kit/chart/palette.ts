// Colours of the live chart, rebuilt from the line colour and the theme.

export type Rgb = [number, number, number]

export const RISING: Rgb = [34, 197, 94]
export const FALLING: Rgb = [239, 68, 68]
const GREY: Rgb = [128, 128, 128]

/** "#rgb", "#rrggbb" (of longer hex forms the first six digits), "rgb(...)" or "rgba(...)"; else grey. */
export function parseColor(text: string): Rgb {
  const s = text.trim()
  const hex = /^#([0-9a-f]+)$/i.exec(s)?.[1]
  if (hex && hex.length === 3) return [...hex].map((c) => parseInt(c + c, 16)) as Rgb
  if (hex && hex.length >= 6) return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb
  const fn = /^rgba?\(([^)]*)\)$/i.exec(s)?.[1]
  if (fn) {
    const parts = fn.split(/[\s,/]+/).filter(Boolean).slice(0, 3).map(Number)
    if (parts.length === 3 && parts.every((n) => Number.isFinite(n))) return parts.map((n) => Math.max(0, Math.min(255, Math.round(n)))) as Rgb
  }
  return [...GREY]
}

export const rgba = ([r, g, b]: Rgb, a: number) => `rgba(${r}, ${g}, ${b}, ${a})`

export function mixRgb(a: Rgb, b: Rgb, t: number): Rgb {
  return [0, 1, 2].map((i) => Math.round(a[i]! + (b[i]! - a[i]!) * t)) as Rgb
}

export interface ChartPalette {
  line: string
  lineRgb: Rgb
  lineWidth: number
  fillTop: string
  fillBottom: string
  gridLine: string
  gridLabel: string
  gridLabelRgb: Rgb
  badgeOuterBg: string
  badgeOuterShadow: string
  dashLine: string
  refLine: string
  refLabel: string
  timeLabel: string
  crosshairLine: string
  tooltipText: string
  bgRgb: Rgb
  labelFont: string
}

const MONO = 'ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace'

export function buildPalette(color: string, theme: string): ChartPalette {
  const c = parseColor(color)
  const dark = theme === 'dark'
  return {
    line: color,
    lineRgb: c,
    lineWidth: 2,
    fillTop: rgba(c, dark ? 0.12 : 0.08),
    fillBottom: rgba(c, 0),
    gridLine: dark ? 'rgba(255, 255, 255, 0.06)' : 'rgba(0, 0, 0, 0.06)',
    gridLabel: dark ? 'rgba(255, 255, 255, 0.4)' : 'rgba(0, 0, 0, 0.35)',
    gridLabelRgb: dark ? [255, 255, 255] : [0, 0, 0],
    badgeOuterBg: dark ? 'rgba(40, 40, 40, 0.95)' : 'rgba(255, 255, 255, 0.95)',
    badgeOuterShadow: dark ? 'rgba(0, 0, 0, 0.4)' : 'rgba(0, 0, 0, 0.15)',
    dashLine: rgba(c, 0.4),
    refLine: dark ? 'rgba(255, 255, 255, 0.15)' : 'rgba(0, 0, 0, 0.12)',
    refLabel: dark ? 'rgba(255, 255, 255, 0.45)' : 'rgba(0, 0, 0, 0.4)',
    timeLabel: dark ? 'rgba(255, 255, 255, 0.35)' : 'rgba(0, 0, 0, 0.3)',
    crosshairLine: dark ? 'rgba(255, 255, 255, 0.2)' : 'rgba(0, 0, 0, 0.12)',
    tooltipText: dark ? '#e5e5e5' : '#1a1a1a',
    bgRgb: dark ? [10, 10, 10] : [255, 255, 255],
    labelFont: `11px ${MONO}`,
  }
}

export const MONO_FONT = MONO
