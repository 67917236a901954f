import type { IChartApi } from 'lightweight-charts'
import type { IconDefinition } from '@/kit'
import type { SourceSeries } from './apply'

export type IndicatorCategory = 'trend' | 'momentum' | 'volatility' | 'volume'

export type ConfigField =
  | { key: string; label: string; kind: 'number'; default: number; min: number; max: number; step?: number; hint?: string }
  | { key: string; label: string; kind: 'color'; default: string }
  | { key: string; label: string; kind: 'checkbox'; default: boolean }

export const numberField = (key: string, label: string, d: number, min: number, max: number, extra: { step?: number; hint?: string } = {}): ConfigField => ({
  key, label, kind: 'number', default: d, min, max, ...extra,
})
export const colourField = (key: string, label: string, d: string): ConfigField => ({ key, label, kind: 'color', default: d })
export const checkField = (key: string, label: string): ConfigField => ({ key, label, kind: 'checkbox', default: true })

/** Period, colour and width of a one-line indicator. */
export const lineFields = (period: number, colour: string): ConfigField[] => [
  numberField('period', 'Period', period, 1, 200),
  colourField('color', 'Color', colour),
  numberField('lineWidth', 'Line Width', 2, 1, 5),
]

/** A candle as the chart holds it: `ts` in ms and its volume. */
export interface VolumeCandle {
  ts: number
  v?: number
}

/** What an indicator is put on. */
export interface IndicatorTarget {
  readonly chart: IChartApi
  /** The chart's candlestick series, whose bars it is computed from. */
  readonly source: SourceSeries
  /** The chart's candles, for their volumes. */
  candles(): readonly VolumeCandle[]
}

/**
 * Everything about one indicator. `id` is the catalogue's id, the type of its
 * preset and of the entries templates and synchronisation carry, and the key
 * of its settings.
 */
export interface IndicatorDefinition {
  readonly id: string
  readonly name: string
  readonly description: string
  /** The top toolbar chip's description where it is not `description`. */
  readonly chipDescription?: string
  readonly category: IndicatorCategory
  /** The name of the exported function that puts it on a chart. */
  readonly apiFunction: string
  readonly icon: IconDefinition
  /** The chart's switchable copy of it: the list it stands in and its names there. Its options are the fields' defaults. */
  readonly preset: { readonly list: 'overlay' | 'panel'; readonly id: string; readonly name: string; readonly description: string }
  /** The settings its dialog offers. */
  readonly fields: readonly ConfigField[]
  /** Drawn below the candles in a pane of its own. */
  readonly pane?: boolean
  /** After a settings change it is taken down and built again this much later rather than at once. */
  readonly rebuildAfterMs?: number
  /** Puts it on the chart; returns what removing it takes: a series, a record of series, or an overlay with `remove`. */
  apply(target: IndicatorTarget, options: Record<string, unknown>): unknown
  /** A candle's volume as it changes, before the candle reaches the series, for what `apply` returned. */
  track?(instance: unknown, time: number, volume: number): void
}

export function defineIndicator(definition: IndicatorDefinition): IndicatorDefinition {
  return Object.freeze(definition)
}

/** A chart's candles as the volume records of their bars (time in seconds). */
export const volumeRecords = (candles: readonly VolumeCandle[]) => candles.map((c) => ({ time: c.ts / 1000, volume: c.v }))
