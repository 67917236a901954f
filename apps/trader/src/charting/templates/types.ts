import type { SerializedDrawing } from '../drawings'
import type { SerializedIndicator } from '../indicators'

/** A chart's saved state. */
export interface ChartTemplateData {
  version: 1
  indicators: SerializedIndicator[]
  drawings: SerializedDrawing[]
  settings: { chartType: 'candlestick'; timeframe: string; gridVisible: boolean; theme: 'dark' }
  /** A JPEG image as a data URL. */
  preview?: string
}

/** A template as the trading server keeps it. */
export interface ChartTemplate {
  id: number
  name: string
  description?: string
  symbol: string
  timeframe: string
  is_default: boolean
  updated_at: string
  template_data: ChartTemplateData
}

/** The timeframes a template or a sync message may switch a chart to. */
export const TEMPLATE_TIMEFRAMES: readonly string[] = ['1m', '5m', '15m', '30m', '1h', '4h', '1d', '1w']
