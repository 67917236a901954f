import {
  HistogramSeries,
  LineSeries,
  type IChartApi,
  type ISeriesApi,
  type PriceFormat,
  type SeriesType,
  type Time,
} from 'lightweight-charts'
import { log } from '@/core'
import { IncrementalRunner, volumeKey, type Calculator, type SourceBar, type VolumeTable } from './calculators'
import { sourceFeed, type SourceChange } from './sourceFeed'
import { LivePoint, type PlotPoint } from './livePoint'
import { LinePicture } from './lineLayer'

export type SourceSeries = ISeriesApi<SeriesType, Time>
type AnySeries = ISeriesApi<SeriesType, Time>

/** Options every indicator function takes besides its own. */
export interface CommonIndicatorOptions {
  /** Pane to draw in; panel indicators take a new pane at the bottom when absent. */
  paneIndex?: number
  lineWidth?: number
  [option: string]: unknown
}

/** One series an indicator feeds, in the order of its calculator's outputs. */
export interface Output {
  kind: 'line' | 'histogram'
  options: Record<string, unknown>
  point?: (time: Time, value: number, bar: SourceBar) => PlotPoint
}

const running = new WeakMap<object, () => void>()

/** Stops an indicator's recomputation (its series stay until removed from the chart). */
export function detachIndicator(instance: object | null | undefined): void {
  if (!instance) return
  running.get(instance)?.()
  running.delete(instance)
}

export const lineWidthOf = (v: unknown, fallback: number) => {
  const n = Number(v)
  return Number.isFinite(n) && n >= 1 && n <= 10 ? Math.round(n) : fallback
}

/** A pane index past the last pane: the series gets a new pane at the bottom. */
export const newPane = (chart: IChartApi) => chart.panes().length

// The chart library's own hit-test tolerance for series, in pixels.
const HIT_TOLERANCE = 3

// Figures in price units (the averages, bands, MACD, ATR) show in the candles' own format.
export function sourcePriceFormat(source: SourceSeries): PriceFormat {
  const f = source.options().priceFormat
  return f.type === 'price' ? f : { type: 'price', precision: 2, minMove: 0.01 }
}

/** Adds the series of `outputs` in `paneIndex` and keeps them computed from the source's bars; `name` is what errors are logged under. */
export function run(
  name: string,
  source: SourceSeries,
  chart: IChartApi,
  calc: Calculator<unknown>,
  outputs: Output[],
  paneIndex: number,
): AnySeries[] {
  const feed = sourceFeed(source)
  const series: AnySeries[] = []
  const lives: LivePoint[] = []
  const pictures: Array<LinePicture | null> = []
  const barBefore = () => (feed.bars.length > 1 ? (feed.bars[feed.bars.length - 2].time as Time) : null)
  let pane = paneIndex
  for (const o of outputs) {
    const line = o.kind === 'line'
    // The live point shows the newest value on the price scale instead; a line's
    // closed bars are stroked by the pane's picture rather than by the series.
    // The library hit-tests a line that draws nothing as 1 px wide: the tolerance makes up the rest of its width.
    const width = Number(o.options.lineWidth ?? 2)
    const hidden = line ? { lineVisible: false, hitTestTolerance: HIT_TOLERANCE + (width - 1) / 2 } : {}
    const options = { ...o.options, lastValueVisible: false, ...hidden }
    const s = chart.addSeries(line ? LineSeries : HistogramSeries, options, pane) as AnySeries
    // A pane index past the last pane makes a new one: the rest of this indicator goes there too.
    pane = s.getPane().paneIndex()
    const colour = typeof o.options.color === 'string' ? o.options.color : '#2196F3'
    const live = new LivePoint(chart, o.kind, barBefore, colour, width)
    const picture = line ? new LinePicture(chart, colour, width, live) : null
    if (picture) s.attachPrimitive(picture)
    s.attachPrimitive(live)
    series.push(s)
    lives.push(live)
    pictures.push(picture)
  }
  // Per output: the series' closed-bar points, the last one being the one before the live bar.
  const held: PlotPoint[][] = outputs.map(() => [])
  const lastPoint = (k: number): PlotPoint | null => held[k][held[k].length - 1] ?? null
  const runner = new IncrementalRunner(calc)
  const toPoint = (k: number, bar: SourceBar, value: number): PlotPoint =>
    (outputs[k].point?.(bar.time as Time, value, bar) as PlotPoint | undefined) ?? { time: bar.time as Time, value }

  function showLive(k: number, bar: SourceBar | undefined, value: number): void {
    lives[k].set(bar && !Number.isNaN(value) ? toPoint(k, bar, value) : null, lastPoint(k))
  }

  function full(bars: readonly SourceBar[]): void {
    const values = runner.full(bars)
    const n = bars.length
    values.forEach((row, k) => {
      const points: PlotPoint[] = []
      for (let i = 0; i < n - 1; i++) if (!Number.isNaN(row[i])) points.push(toPoint(k, bars[i], row[i]))
      series[k].setData(points as never)
      held[k] = points
      pictures[k]?.setPoints(points)
      showLive(k, bars[n - 1], n > 0 ? row[n - 1] : NaN)
    })
  }

  function recompute(change: SourceChange, bars: readonly SourceBar[]): void {
    try {
      if (change === 'full') return full(bars)
      const result = runner.last(bars, change === 'append')
      if (result.kind === 'full') return full(bars)
      if (result.kind === 'none') return
      const bar = bars[bars.length - 1]
      result.values.forEach((v, k) => {
        const done = result.completed?.[k]
        if (done !== undefined && !Number.isNaN(done)) {
          const point = toPoint(k, bars[bars.length - 2], done)
          series[k].update(point as never)
          const points = held[k]
          if (points.length && points[points.length - 1].time === point.time) points[points.length - 1] = point
          else points.push(point)
          pictures[k]?.changed()
        }
        showLive(k, bar, v)
      })
    } catch (e) {
      log.error(`Error calculating ${name}:`, e)
    }
  }

  const stop = feed.listen(recompute)
  recompute('full', feed.bars)
  // The chart does not detach primitives from a removed series: the lines leave their pane's picture here.
  running.set(series[0], () => {
    stop()
    pictures.forEach((p, k) => p && series[k].detachPrimitive(p))
  })
  for (const [k, s] of series.entries()) livePoints.set(s, lives[k])
  return series
}

const livePoints = new WeakMap<object, LivePoint>()

/** An indicator series' newest value, which is drawn beside its points rather than among them. */
export function liveValue(series: object): PlotPoint | null {
  return livePoints.get(series)?.get() ?? null
}

// Readers of an option's value, falling back on the function's default.
export const num = (v: unknown, fallback: number) => {
  const n = Number(v)
  return v === undefined || v === null || v === '' || !Number.isFinite(n) ? fallback : n
}
export const period = (v: unknown, fallback: number) => Math.max(1, Math.round(num(v, fallback)))
export const text = (v: unknown, fallback: string) => (typeof v === 'string' && v ? v : fallback)

// A record of series stops through its first series, which `run` keyed.
export function tie<T extends Record<string, AnySeries>>(record: T, first: AnySeries): T {
  running.set(record, () => detachIndicator(first))
  return record
}

export function lineOptions(color: string, width: number, extra: Record<string, unknown> = {}) {
  return { color, lineWidth: width, priceLineVisible: false, ...extra }
}

/** A one-line indicator in the options' colour and width, else `colour` and 2, in the options' pane, else `pane`. */
export function runLine(
  name: string,
  source: SourceSeries,
  chart: IChartApi,
  calc: Calculator<unknown>,
  options: CommonIndicatorOptions,
  colour: string,
  pane: number,
  extra: Record<string, unknown> = {},
): ISeriesApi<'Line'> {
  const opts = lineOptions(text(options.color, colour), lineWidthOf(options.lineWidth, 2), extra)
  return run(name, source, chart, calc, [{ kind: 'line', options: opts }], options.paneIndex ?? pane)[0] as ISeriesApi<'Line'>
}

// ---- volume tables, one per source for Volume and one for OBV

export interface VolumeRecord {
  time?: unknown
  volume?: unknown
}

const volumeTables = new WeakMap<object, VolumeTable>()
const obvTables = new WeakMap<object, VolumeTable>()

function tableOf(tables: WeakMap<object, VolumeTable>, source: object): VolumeTable {
  let table = tables.get(source)
  if (!table) tables.set(source, (table = new Map()))
  return table
}

function fill(table: VolumeTable, records: readonly VolumeRecord[]): void {
  table.clear()
  for (const r of records) {
    const v = Number(r.volume)
    if (r.time !== undefined && r.time !== null && r.volume !== undefined && r.volume !== null && Number.isFinite(v)) table.set(volumeKey(r.time), v)
  }
}

export const volumeTableOf = (source: SourceSeries) => tableOf(volumeTables, source)
export const obvTableOf = (source: SourceSeries) => tableOf(obvTables, source)

export function setVolumeIndicatorData(source: SourceSeries, records: readonly VolumeRecord[]): void {
  fill(volumeTableOf(source), records)
}

export function setObvIndicatorData(source: SourceSeries, records: readonly VolumeRecord[]): void {
  fill(obvTableOf(source), records)
}

/** A candle's volume as it changes, into whichever tables the source has. */
export function recordVolume(source: SourceSeries, time: number, volume: number): void {
  if (!Number.isFinite(volume)) return
  volumeTables.get(source)?.set(volumeKey(time), volume)
  obvTables.get(source)?.set(volumeKey(time), volume)
}

export const hasVolumeTables = (source: SourceSeries) => volumeTables.has(source) || obvTables.has(source)
