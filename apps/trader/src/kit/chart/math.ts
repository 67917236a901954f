// The live chart's arithmetic, apart from any canvas.
import type { Momentum } from './types'

export const FRAME_MS = 16.67
export const MAX_STEP_MS = 50
export const WINDOW_TRANSITION_MS = 750

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

/** One frame of exponential smoothing that looks the same at any frame rate. */
export function approach(current: number, target: number, speed: number, stepMs: number): number {
  return current + (target - current) * (1 - Math.pow(1 - clamp(speed, 0, 1), stepMs / FRAME_MS))
}

export function smoothstep(edge0: number, edge1: number, x: number): number {
  const t = clamp((x - edge0) / (edge1 - edge0), 0, 1)
  return t * t * (3 - 2 * t)
}

export interface ValueRange {
  min: number
  max: number
}

/** Range over the values: widened by 12 % a side (1 % exaggerated), or ±0.2 (±0.02) around a flat value. */
export function valueRange(lo: number, hi: number, exaggerate = false): ValueRange {
  if (!(hi > lo)) {
    const half = exaggerate ? 0.02 : 0.2
    return { min: lo - half, max: lo + half }
  }
  const pad = (hi - lo) * (exaggerate ? 0.01 : 0.12)
  return { min: lo - pad, max: hi + pad }
}

/** Least and greatest of a list, `extra` values included; null when there are none. */
export function extent(values: ArrayLike<number>, from = 0, to = values.length, ...extra: (number | undefined)[]): ValueRange | null {
  let min = Infinity
  let max = -Infinity
  for (let i = from; i < to; i++) {
    const v = values[i]!
    if (v < min) min = v
    if (v > max) max = v
  }
  for (const v of extra) {
    if (v === undefined || !Number.isFinite(v)) continue
    if (v < min) min = v
    if (v > max) max = v
  }
  return min <= max ? { min, max } : null
}

/** Direction of the last moves: a change over 4 points of more than 12 % of the recent spread. */
export function momentumOf(values: readonly number[]): Momentum {
  const n = values.length
  if (n < 5) return 'flat'
  const recent = values.slice(-20)
  let lo = Infinity
  let hi = -Infinity
  for (const v of recent) {
    if (v < lo) lo = v
    if (v > hi) hi = v
  }
  const spread = hi - lo
  if (!(spread > 0)) return 'flat'
  const last = recent[recent.length - 1]!
  const before = recent[Math.max(0, recent.length - 5)]!
  const change = last - before
  return change > 0.12 * spread ? 'up' : change < -0.12 * spread ? 'down' : 'flat'
}

/** Size of the last 5-point move as a share of the displayed range, at most 1. */
export function momentumStrength(values: readonly number[], rangeHeight: number): number {
  const n = values.length
  if (n < 2 || !(rangeHeight > 0)) return 0
  return Math.min(1, Math.abs(values[n - 1]! - values[Math.max(0, n - 6)]!) / rangeHeight)
}

export const windowEase = (progress: number) => (1 - Math.cos(Math.PI * clamp(progress, 0, 1))) / 2

/** Window length part-way through a change, interpolated on its logarithm. */
export function windowAt(from: number, to: number, eased: number): number {
  return Math.exp(Math.log(from) + (Math.log(to) - Math.log(from)) * eased)
}

const CYCLES = [
  [2, 2.5, 2],
  [2, 2, 2.5],
  [2.5, 2, 2],
] as const

/** Grid step: the previous one while its spacing stays within 18..144 px, else the finest spacing ≥ 36 px. */
export function gridStep(rangeHeight: number, plotHeight: number, previous = 0): number {
  if (!(rangeHeight > 0) || !(plotHeight > 0)) return rangeHeight / 5
  const spacing = (step: number) => (step / rangeHeight) * plotHeight
  if (previous > 0) {
    const s = spacing(previous)
    if (s >= 18 && s <= 144) return previous
  }
  let best = Infinity
  for (const cycle of CYCLES) {
    let step = Math.pow(10, Math.ceil(Math.log10(rangeHeight)))
    for (let i = 0; i < 60 && spacing(step / cycle[i % 3]!) >= 36; i++) step /= cycle[i % 3]!
    best = Math.min(best, step)
  }
  return Number.isFinite(best) ? best : rangeHeight / 5
}

const TIME_STEPS: [number, number][] = [
  [15, 2], [30, 5], [60, 10], [120, 15], [300, 30], [600, 60], [1800, 300], [3600, 600],
  [14400, 1800], [43200, 3600], [86400, 7200], [604800, 86400],
]

/** Seconds between time-axis ticks for a window, doubled until they space 60 px. */
export function timeStep(windowSecs: number, plotWidth: number): number {
  let step = TIME_STEPS.find(([w]) => windowSecs <= w)?.[1] ?? 604800
  while (plotWidth > 0 && (step / windowSecs) * plotWidth < 60 && step < windowSecs) step *= 2
  return step
}

/**
 * Fritsch–Carlson tangents of a monotone cubic through the points: end
 * tangents are the end secants, inner ones the mean of their secants or 0
 * where those differ in sign, limited so no interval overshoots.
 */
export function monotoneTangents(xs: ArrayLike<number>, ys: ArrayLike<number>, n: number, out?: Float64Array): Float64Array {
  const m = out && out.length >= n ? out : new Float64Array(n)
  if (n < 2) return m
  const secant = (i: number) => {
    const dx = xs[i + 1]! - xs[i]!
    return dx ? (ys[i + 1]! - ys[i]!) / dx : 0
  }
  let prev = secant(0)
  m[0] = prev
  for (let i = 1; i < n - 1; i++) {
    const next = secant(i)
    m[i] = prev * next <= 0 ? 0 : (prev + next) / 2
    prev = next
  }
  m[n - 1] = prev
  for (let i = 0; i < n - 1; i++) {
    const d = secant(i)
    if (d === 0) {
      m[i] = 0
      m[i + 1] = 0
      continue
    }
    const a = m[i]! / d
    const b = m[i + 1]! / d
    const s = a * a + b * b
    if (s > 9) {
      const t = 3 / Math.sqrt(s)
      m[i] = t * a * d
      m[i + 1] = t * b * d
    }
  }
  return m
}

export interface PathSink {
  moveTo(x: number, y: number): void
  lineTo(x: number, y: number): void
  bezierCurveTo(c1x: number, c1y: number, c2x: number, c2y: number, x: number, y: number): void
}

/** Adds the curve through the first n points to a path (two points: a straight segment). */
export function traceMonotone(path: PathSink, xs: ArrayLike<number>, ys: ArrayLike<number>, n: number, start: 'move' | 'line' = 'move', scratch?: Float64Array): void {
  if (n < 1) return
  if (start === 'move') path.moveTo(xs[0]!, ys[0]!)
  else path.lineTo(xs[0]!, ys[0]!)
  if (n === 2) {
    path.lineTo(xs[1]!, ys[1]!)
    return
  }
  const m = monotoneTangents(xs, ys, n, scratch)
  for (let i = 0; i < n - 1; i++) {
    const h = (xs[i + 1]! - xs[i]!) / 3
    path.bezierCurveTo(xs[i]! + h, ys[i]! + m[i]! * h, xs[i + 1]! - h, ys[i + 1]! - m[i + 1]! * h, xs[i + 1]!, ys[i + 1]!)
  }
}

/** Value at a time, linear between neighbours, the end values outside. */
export function interpolateAt(times: ArrayLike<number>, values: ArrayLike<number>, n: number, t: number): number {
  if (n === 0) return NaN
  if (t <= times[0]!) return values[0]!
  if (t >= times[n - 1]!) return values[n - 1]!
  let lo = 0
  let hi = n - 1
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1
    if (times[mid]! <= t) lo = mid
    else hi = mid
  }
  const span = times[hi]! - times[lo]!
  return span ? values[lo]! + ((values[hi]! - values[lo]!) * (t - times[lo]!)) / span : values[hi]!
}

/** The loading wave's height at t (0..1) across the plot, phase φ. */
export function loadingWave(t: number, phi: number): number {
  return 0.55 * Math.sin(9.4 * t + phi) + 0.3 * Math.sin(15.7 * t + 1.3 * phi) + 0.15 * Math.sin(4.2 * t + 0.7 * phi)
}

/**
 * Thins points denser than the screen can show: within each bucket of
 * `bucketPx` pixels only the lowest and highest points stay, in x order,
 * with the first and last points always kept. Works in place; returns the
 * new count.
 */
export function decimateMinMax(xs: Float64Array, ys: Float64Array, n: number, bucketPx: number): number {
  if (n <= 2 || !(bucketPx > 0)) return n
  let out = 1
  let i = 1
  while (i < n - 1) {
    const bucket = Math.floor(xs[i]! / bucketPx)
    let lo = i
    let hi = i
    let j = i + 1
    while (j < n - 1 && Math.floor(xs[j]! / bucketPx) === bucket) {
      if (ys[j]! < ys[lo]!) lo = j
      if (ys[j]! > ys[hi]!) hi = j
      j++
    }
    const a = Math.min(lo, hi)
    const b = Math.max(lo, hi)
    xs[out] = xs[a]!
    ys[out] = ys[a]!
    out++
    if (b !== a) {
      xs[out] = xs[b]!
      ys[out] = ys[b]!
      out++
    }
    i = j
  }
  xs[out] = xs[n - 1]!
  ys[out] = ys[n - 1]!
  return out + 1
}
