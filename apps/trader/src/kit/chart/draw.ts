// Drawing steps of the live chart that keep no state of their own, or only
// the fading label maps handed to them.
import type { ChartPalette, Rgb } from './palette'
import { MONO_FONT, rgba } from './palette'
import { approach, clamp, gridStep, loadingWave, timeStep, traceMonotone } from './math'

export interface Plot {
  left: number
  top: number
  right: number
  bottom: number
  w: number
  h: number
}

export type Ctx = CanvasRenderingContext2D

export function withHalo(ctx: Ctx, bg: Rgb, alpha: number, blur: number) {
  ctx.shadowColor = rgba(bg, alpha)
  ctx.shadowBlur = blur
  ctx.shadowOffsetX = 0
  ctx.shadowOffsetY = 0
}

export function noShadow(ctx: Ctx) {
  ctx.shadowColor = 'transparent'
  ctx.shadowBlur = 0
  ctx.shadowOffsetX = 0
  ctx.shadowOffsetY = 0
}

/** Fades a label map toward its targets; new keys start at 0.18 of theirs. */
function fadeLabels<T extends { alpha: number }>(
  map: Map<number, T>,
  targets: Map<number, number>,
  make: (key: number, alpha: number) => T,
  rise: number,
  fall: number,
  stepMs: number,
  snap: number,
) {
  for (const [key, target] of targets) if (!map.has(key)) map.set(key, make(key, target * 0.18))
  for (const [key, entry] of map) {
    const target = targets.get(key) ?? 0
    entry.alpha = approach(entry.alpha, target, target > entry.alpha ? rise : fall, stepMs)
    if (Math.abs(entry.alpha - target) < snap) entry.alpha = target
    if (target === 0 && entry.alpha < 0.01) map.delete(key)
  }
}

export interface GridState {
  step: number
  labels: Map<number, { alpha: number }>
}

/** Dotted value lines on every half step, labelled right of the plot. */
export function drawGrid(
  ctx: Ctx,
  plot: Plot,
  min: number,
  max: number,
  state: GridState,
  palette: ChartPalette,
  format: (v: number) => string,
  fade: number,
  stepMs: number,
) {
  const height = max - min || 0.001
  state.step = gridStep(height, plot.h, state.step)
  const step = state.step
  if (!(step > 0)) return
  const half = step / 2
  const spacing = (half / height) * plot.h
  const halfWeight = clamp((spacing - 40) / 20, 0, 1)
  const yOf = (v: number) => plot.top + (1 - (v - min) / height) * plot.h
  const targets = new Map<number, number>()
  const first = Math.ceil(min / half)
  for (let i = first; i * half <= max && targets.size < 400; i++) {
    const v = i * half
    const y = yOf(v)
    const edge = clamp(Math.min(y - plot.top, plot.bottom - y) / 32, 0, 1)
    const weight = i % 2 === 0 ? 1 : halfWeight
    const key = Math.round(v * 1000)
    if (weight * edge > 0) targets.set(key, weight * edge)
  }
  fadeLabels(state.labels, targets, (_k, alpha) => ({ alpha }), 0.18, 0.12, stepMs, 0.02)
  ctx.save()
  ctx.lineWidth = 1
  ctx.setLineDash([1, 3])
  ctx.font = palette.labelFont
  ctx.textAlign = 'left'
  ctx.textBaseline = 'alphabetic'
  for (const [key, { alpha }] of state.labels) {
    if (alpha <= 0) continue
    const v = key / 1000
    const y = Math.round(yOf(v)) + 0.5
    if (y < plot.top - 1 || y > plot.bottom + 1) continue
    ctx.globalAlpha = alpha * fade
    ctx.strokeStyle = palette.gridLine
    ctx.beginPath()
    ctx.moveTo(plot.left, y)
    ctx.lineTo(plot.right, y)
    ctx.stroke()
    ctx.fillStyle = palette.gridLabel
    ctx.fillText(format(v), plot.right + 8, y + 4)
  }
  ctx.restore()
}

export interface TimeLabel {
  alpha: number
  text: string
}

/** Baseline, ticks and time labels that fade in and out as the window scrolls. */
export function drawTimeAxis(
  ctx: Ctx,
  plot: Plot,
  left: number,
  right: number,
  windowSecs: number,
  configuredWindow: number,
  labels: Map<number, TimeLabel>,
  palette: ChartPalette,
  format: (s: number) => string,
  fade: number,
  stepMs: number,
) {
  const step = timeStep(configuredWindow, plot.w * (configuredWindow / windowSecs))
  const xOf = (t: number) => plot.left + ((t - left) / windowSecs) * plot.w
  const targets = new Map<number, number>()
  const texts = new Map<number, number>()
  for (let t = Math.floor(left / step) * step - step, n = 0; t <= right + step && n < 30; t += step, n++) {
    const key = Math.round(t * 100)
    const x = xOf(t)
    targets.set(key, clamp(Math.min(x - plot.left, plot.right - x) / 50, 0, 1))
    texts.set(key, t)
  }
  fadeLabels(labels, targets, (key) => ({ alpha: 0, text: format(texts.get(key) ?? key / 100) }), 0.08, 0.08, stepMs, 0.02)
  ctx.save()
  ctx.globalAlpha = fade
  ctx.strokeStyle = palette.gridLine
  ctx.lineWidth = 1
  ctx.beginPath()
  ctx.moveTo(plot.left, plot.bottom + 0.5)
  ctx.lineTo(plot.right, plot.bottom + 0.5)
  ctx.stroke()
  ctx.font = palette.labelFont
  ctx.textAlign = 'left'
  ctx.textBaseline = 'alphabetic'
  const shown: { x: number; w: number; alpha: number; text: string }[] = []
  for (const [key, label] of labels) {
    const x = xOf(key / 100)
    if (label.alpha < 0.02 || x < plot.left - 20 || x > plot.right) continue
    shown.push({ x, w: ctx.measureText(label.text).width, alpha: label.alpha, text: label.text })
  }
  shown.sort((a, b) => a.x - b.x)
  const kept: typeof shown = []
  for (const l of shown) {
    const prev = kept[kept.length - 1]
    if (prev && l.x - l.w / 2 < prev.x + prev.w / 2 + 8) {
      if (l.alpha > prev.alpha) kept[kept.length - 1] = l
      continue
    }
    kept.push(l)
  }
  for (const l of kept) {
    ctx.globalAlpha = fade * l.alpha
    ctx.strokeStyle = palette.gridLine
    ctx.beginPath()
    ctx.moveTo(Math.round(l.x) + 0.5, plot.bottom)
    ctx.lineTo(Math.round(l.x) + 0.5, plot.bottom + 5)
    ctx.stroke()
    ctx.fillStyle = palette.timeLabel
    ctx.fillText(l.text, l.x - l.w / 2, plot.bottom + 19)
  }
  ctx.restore()
}

/** A labelled solid line with a gap for its label, or a dashed one. */
export function drawReferenceLine(ctx: Ctx, plot: Plot, y: number, label: string | undefined, palette: ChartPalette, alpha: number) {
  if (y < plot.top - 10 || y > plot.bottom + 10) return
  const yy = Math.round(y) + 0.5
  ctx.save()
  ctx.globalAlpha = alpha
  ctx.strokeStyle = palette.refLine
  ctx.lineWidth = 1
  if (label) {
    ctx.font = `500 11px system-ui, sans-serif`
    const w = ctx.measureText(label).width
    const mid = plot.left + plot.w / 2
    ctx.beginPath()
    ctx.moveTo(plot.left, yy)
    ctx.lineTo(mid - w / 2 - 8, yy)
    ctx.moveTo(mid + w / 2 + 8, yy)
    ctx.lineTo(plot.right, yy)
    ctx.stroke()
    ctx.fillStyle = palette.refLabel
    ctx.textAlign = 'center'
    ctx.textBaseline = 'middle'
    ctx.fillText(label, mid, yy)
  } else {
    ctx.setLineDash([4, 4])
    ctx.beginPath()
    ctx.moveTo(plot.left, yy)
    ctx.lineTo(plot.right, yy)
    ctx.stroke()
  }
  ctx.restore()
}

const WAVE_POINTS = 33
const waveXs = new Float64Array(WAVE_POINTS)
const waveYs = new Float64Array(WAVE_POINTS)

/** The loading wave's y at a horizontal position t (0..1). */
export function waveY(plot: Plot, t: number, nowMs: number): number {
  return plot.top + plot.h / 2 + plot.h * 0.07 * loadingWave(t, 0.001 * nowMs)
}

export const loadingBreath = (nowMs: number) => 0.22 + 0.08 * Math.sin((Math.PI * nowMs) / 1200)

export function drawLoading(ctx: Ctx, plot: Plot, color: string, nowMs: number) {
  for (let i = 0; i < WAVE_POINTS; i++) {
    const t = i / (WAVE_POINTS - 1)
    waveXs[i] = plot.left + t * plot.w
    waveYs[i] = waveY(plot, t, nowMs)
  }
  ctx.save()
  ctx.globalAlpha = loadingBreath(nowMs)
  ctx.strokeStyle = color
  ctx.lineWidth = 2
  ctx.lineJoin = 'round'
  ctx.lineCap = 'round'
  ctx.beginPath()
  traceMonotone(ctx, waveXs, waveYs, WAVE_POINTS)
  ctx.stroke()
  ctx.restore()
}

/** Erases the strip left of the plot, softly over its first 40 px. */
export function drawEdgeFade(ctx: Ctx, plot: Plot, height: number) {
  const end = plot.left + 40
  if (end <= 0) return
  ctx.save()
  ctx.globalCompositeOperation = 'destination-out'
  const g = ctx.createLinearGradient(0, 0, end, 0)
  g.addColorStop(0, 'rgba(0, 0, 0, 1)')
  g.addColorStop(clamp(plot.left / end, 0, 1), 'rgba(0, 0, 0, 1)')
  g.addColorStop(1, 'rgba(0, 0, 0, 0)')
  ctx.fillStyle = g
  ctx.fillRect(-20, -20, end + 20, height + 40)
  ctx.restore()
}

export function dashedLine(ctx: Ctx, plot: Plot, y: number, color: string, alpha: number) {
  ctx.save()
  ctx.globalAlpha = alpha
  ctx.strokeStyle = color
  ctx.lineWidth = 1
  ctx.setLineDash([4, 4])
  ctx.beginPath()
  ctx.moveTo(plot.left, Math.round(y) + 0.5)
  ctx.lineTo(plot.right, Math.round(y) + 0.5)
  ctx.stroke()
  ctx.restore()
}

/** The pointer's vertical line across the plot; leaves the alpha set for what follows. */
export function crosshairLine(ctx: Ctx, plot: Plot, x: number, color: string, alpha: number) {
  ctx.globalAlpha = alpha
  ctx.strokeStyle = color
  ctx.lineWidth = 1
  ctx.beginPath()
  ctx.moveTo(Math.round(x) + 0.5, plot.top)
  ctx.lineTo(Math.round(x) + 0.5, plot.bottom)
  ctx.stroke()
}

/** Text in coloured parts laid out from x. */
export function drawParts(ctx: Ctx, parts: { text: string; color: string; alpha: number }[], x: number, y: number) {
  let at = x
  for (const p of parts) {
    ctx.globalAlpha = p.alpha
    ctx.fillStyle = p.color
    ctx.fillText(p.text, at, y)
    at += ctx.measureText(p.text).width
  }
}

export const partsWidth = (ctx: Ctx, parts: { text: string }[]) => parts.reduce((w, p) => w + ctx.measureText(p.text).width, 0)

export const TOOLTIP_FONT = `13px ${MONO_FONT}`

/** Two chevrons a direction, brightening in turn within the 1,400 ms cycle. */
export function drawArrows(ctx: Ctx, x: number, y: number, up: number, down: number, color: string, nowMs: number, fade: number) {
  const cycle = (nowMs % 1400) / 1400
  const glow = (k: number) => {
    const p = cycle - 0.2 * k
    const q = p < 0 ? p + 1 : p
    return q < 0.35 ? 0.3 + 0.7 * Math.sin((Math.PI * q) / 0.35) : 0.3
  }
  ctx.save()
  ctx.strokeStyle = color
  ctx.lineWidth = 2.5
  ctx.lineCap = 'round'
  ctx.lineJoin = 'round'
  for (const [strength, sign] of [[up, -1], [down, 1]] as const) {
    if (strength <= 0.01) continue
    for (let k = 0; k < 2; k++) {
      const tipY = y + sign * (8 + k * 8)
      ctx.globalAlpha = glow(k) * strength * fade
      ctx.beginPath()
      ctx.moveTo(x - 5, tipY - sign * 3.5)
      ctx.lineTo(x, tipY)
      ctx.lineTo(x + 5, tipY - sign * 3.5)
      ctx.stroke()
    }
  }
  ctx.restore()
}
