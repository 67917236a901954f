import type { BusinessDay, IChartApi, ISeriesApi, Logical, SeriesType, Time, UTCTimestamp } from 'lightweight-charts'
import type { Pixel } from './geometry'

/** The chart and the candlestick series a drawing lives on. */
export interface DrawingContext {
  chart: IChartApi
  series: ISeriesApi<SeriesType>
}

/** A chart time: seconds, a "YYYY-MM-DD" text or a calendar day. */
export type DrawingTime = Time

/** A point of a drawing: a chart time (null while unset) and a price. */
export interface DrawingPoint {
  time: DrawingTime | null
  price: number
}

export function isBusinessDay(t: unknown): t is BusinessDay {
  const d = t as BusinessDay | null
  return !!d && typeof d === 'object' && Number.isFinite(d.year) && Number.isFinite(d.month) && Number.isFinite(d.day)
}

/** A chart time in seconds since the epoch, or null when it is none. */
export function timeToSeconds(t: unknown): number | null {
  if (typeof t === 'number') return Number.isFinite(t) ? t : null
  if (typeof t === 'string') {
    const ms = Date.parse(/^\d{4}-\d{2}-\d{2}$/.test(t) ? `${t}T00:00:00Z` : t)
    return Number.isFinite(ms) ? ms / 1000 : null
  }
  if (isBusinessDay(t)) return Date.UTC(t.year, t.month - 1, t.day) / 1000
  return null
}

/** The time `delta` seconds away; arithmetic on times always yields seconds. */
export function shiftTime(t: DrawingTime | null, delta: number): DrawingTime | null {
  const s = timeToSeconds(t)
  return s === null ? t : ((s + delta) as UTCTimestamp)
}

/** Whether a serialised value can stand for a chart time. */
export function asDrawingTime(t: unknown): DrawingTime | null {
  if (typeof t === 'number' && Number.isFinite(t)) return t as UTCTimestamp
  if (typeof t === 'string' && t !== '') return t
  if (isBusinessDay(t)) return { year: t.year, month: t.month, day: t.day }
  return null
}

function barSeconds(ctx: DrawingContext, index: number): number | null {
  const bar = ctx.series.dataByIndex(index)
  return bar ? timeToSeconds(bar.time) : null
}

/**
 * The fractional logical index of a time. Times between bars are interpolated
 * and times beyond the data extrapolated with the neighbouring bar interval, so
 * drawings may start or end where no bar is (yet).
 */
export function timeToLogical(ctx: DrawingContext, time: DrawingTime | null): number | null {
  const sec = timeToSeconds(time)
  if (sec === null) return null
  const idx = ctx.chart.timeScale().timeToIndex(sec as UTCTimestamp, true)
  if (idx === null) return null
  const t = barSeconds(ctx, idx)
  if (t === null) return null
  if (t === sec) return idx
  if (sec > t) {
    const prev = barSeconds(ctx, idx - 1)
    const step = prev !== null && t > prev ? t - prev : null
    return step ? idx + (sec - t) / step : null
  }
  if (idx === 0) {
    const next = barSeconds(ctx, 1)
    const step = next !== null && next > t ? next - t : null
    return step ? (sec - t) / step : null
  }
  const prev = barSeconds(ctx, idx - 1)
  return prev !== null && t > prev ? idx - 1 + (sec - prev) / (t - prev) : null
}

/** The time at a fractional logical index (the inverse of `timeToLogical`). */
export function logicalToTime(ctx: DrawingContext, logical: number): DrawingTime | null {
  const i = Math.floor(logical)
  const a = barSeconds(ctx, i)
  const b = barSeconds(ctx, i + 1)
  if (a !== null && b !== null) return (a + (logical - i) * (b - a)) as UTCTimestamp
  if (a !== null && logical === i) return a as UTCTimestamp
  // Beyond the data: step from the nearest two bars.
  const last = ctx.chart.timeScale().timeToIndex(Number.MAX_SAFE_INTEGER as UTCTimestamp, true)
  if (last === null || last < 1) return a === null ? null : (a as UTCTimestamp)
  const edge = logical > last ? last : 0
  const e = barSeconds(ctx, edge)
  const n = barSeconds(ctx, edge === 0 ? 1 : edge - 1)
  if (e === null || n === null || e === n) return null
  const step = Math.abs(e - n)
  return (e + (logical - edge) * step) as UTCTimestamp
}

export function logicalToX(ctx: DrawingContext, logical: number): number | null {
  const ts = ctx.chart.timeScale()
  const i = Math.floor(logical)
  const a = ts.logicalToCoordinate(i as Logical)
  if (a === null || i === logical) return a
  const b = ts.logicalToCoordinate((i + 1) as Logical)
  return b === null ? a : a + (logical - i) * (b - a)
}

/** The fractional logical index under an x. */
export function xToLogical(ctx: DrawingContext, x: number): number | null {
  const ts = ctx.chart.timeScale()
  const i = ts.coordinateToLogical(x)
  if (i === null) return null
  const a = ts.logicalToCoordinate(i)
  const b = ts.logicalToCoordinate((i + 1) as Logical)
  if (a === null || b === null || b === a) return i
  return i + (x - a) / (b - a)
}

export function timeToX(ctx: DrawingContext, time: DrawingTime | null): number | null {
  if (time === null || time === undefined) return null
  const exact = ctx.chart.timeScale().timeToCoordinate(time)
  if (exact !== null) return exact
  const logical = timeToLogical(ctx, time)
  return logical === null ? null : logicalToX(ctx, logical)
}

export function xToTime(ctx: DrawingContext, x: number): DrawingTime | null {
  const logical = xToLogical(ctx, x)
  return logical === null ? null : logicalToTime(ctx, logical)
}

export function priceToY(ctx: DrawingContext, price: number | null | undefined): number | null {
  if (price === null || price === undefined || !Number.isFinite(price)) return null
  return ctx.series.priceToCoordinate(price)
}

export function yToPrice(ctx: DrawingContext, y: number): number | null {
  return ctx.series.coordinateToPrice(y)
}

/** The screen position of a point, or null when either coordinate is unknown. */
export function pointToPixel(ctx: DrawingContext, p: DrawingPoint | null): Pixel | null {
  if (!p) return null
  const x = timeToX(ctx, p.time)
  const y = priceToY(ctx, p.price)
  return x === null || y === null ? null : { x, y }
}

/** Width of the drawing area (the pane), in layout pixels. */
export function paneWidth(ctx: DrawingContext): number {
  return ctx.chart.timeScale().width()
}

/** Pointer position relative to the main pane of the chart. */
export function pointerInPane(ctx: DrawingContext, ev: MouseEvent): Pixel {
  const rect = ctx.chart.chartElement().getBoundingClientRect()
  let left = 0
  try {
    left = ctx.chart.priceScale('left').width()
  } catch {
    left = 0
  }
  return { x: ev.clientX - rect.left - left, y: ev.clientY - rect.top }
}
