import { MismatchDirection, type IChartApi, type IPrimitivePaneRenderer, type ISeriesApi, type SeriesType, type Time } from 'lightweight-charts'

export type OverlaySeries = ISeriesApi<SeriesType, Time>
/** The canvas target a primitive draws on. */
export type DrawTarget = Parameters<IPrimitivePaneRenderer['draw']>[0]

export interface VisibleBar {
  time: unknown
  open?: number
  high?: number
  low?: number
  close?: number
  value?: number
}

/** "#rrggbb" at an opacity, for the canvas. */
export function rgba(hex: string, opacity: number): string {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim())
  if (!m) return hex
  return `rgba(${parseInt(m[1], 16)}, ${parseInt(m[2], 16)}, ${parseInt(m[3], 16)}, ${opacity})`
}

// Far past any real bar index: a search from there lands on the last bar.
const PAST_LAST_INDEX = Number.MAX_SAFE_INTEGER

export const hasBars = (series: OverlaySeries) => series.dataByIndex(PAST_LAST_INDEX, MismatchDirection.NearestLeft) !== null

/**
 * The series' bars whose position lies in the visible logical range, or null
 * without a range. Only the visible ones are read, however long the series.
 */
export function visibleBars(chart: IChartApi, series: OverlaySeries): VisibleBar[] | null {
  const range = chart.timeScale().getVisibleLogicalRange()
  if (!range) return null
  const out: VisibleBar[] = []
  const last = series.dataByIndex(PAST_LAST_INDEX, MismatchDirection.NearestLeft)
  if (!last) return out
  for (let i = Math.max(0, Math.ceil(range.from)); i <= Math.floor(range.to); i++) {
    const d = series.dataByIndex(i, MismatchDirection.None) as VisibleBar | null
    if (d) out.push(d)
    if (d && d.time === last.time) break
  }
  return out
}
