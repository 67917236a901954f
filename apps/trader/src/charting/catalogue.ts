import {
  Activity,
  AudioLines,
  ChartNoAxesColumn,
  Clock,
  Gauge,
  ChartLine,
  Rows3,
  Spline,
  TrendingUp,
  Waves,
  Sigma,
  ChartColumnIncreasing,
} from 'lucide-vue-next'
import type { IconDefinition } from '@/kit'

export type IndicatorCategory = 'trend' | 'momentum' | 'volatility' | 'volume'

/** An indicator as the side toolbar lists it; `id` is the preset type it switches. */
export interface IndicatorCatalogueEntry {
  id: string
  name: string
  description: string
  category: IndicatorCategory
  /** The exported function that puts it on a chart. */
  apiFunction: string
  type: 'indicator'
  icon: IconDefinition
}

const indicator = (id: string, name: string, description: string, category: IndicatorCategory, apiFunction: string, icon: IconDefinition): IndicatorCatalogueEntry => ({
  id, name, description, category, apiFunction, type: 'indicator', icon,
})

export const INDICATOR_CATALOGUE: readonly IndicatorCatalogueEntry[] = Object.freeze([
  indicator('sma', 'SMA', 'Simple Moving Average', 'trend', 'applySMA', ChartLine),
  indicator('ema', 'EMA', 'Exponential Moving Average', 'trend', 'applyEMA', Spline),
  indicator('wma', 'WMA', 'Weighted Moving Average', 'trend', 'applyWMA', TrendingUp),
  indicator('bollinger', 'Bollinger Bands', 'Volatility bands around moving average', 'trend', 'applyBollingerBands', Waves),
  indicator('sessions', 'Trading Sessions', 'Forex trading sessions overlay', 'trend', 'createTradingSessionsIndicator', Clock),
  indicator('rsi', 'RSI', 'Relative Strength Index', 'momentum', 'applyRSI', Gauge),
  indicator('macd', 'MACD', 'Moving Average Convergence Divergence', 'momentum', 'applyMACD', ChartColumnIncreasing),
  indicator('stochastic', 'Stochastic', 'Stochastic Oscillator', 'momentum', 'applyStochastic', Activity),
  indicator('atr', 'ATR', 'Average True Range', 'volatility', 'applyATR', Sigma),
  indicator('volume', 'Volume', 'Trading volume histogram', 'volume', 'applyVolume', ChartNoAxesColumn),
  indicator('obv', 'OBV', 'On-Balance Volume', 'volume', 'applyOBV', AudioLines),
  indicator('volumeProfile', 'Volume Profile', 'Volume distribution by price level', 'volume', 'createVolumeProfileIndicator', Rows3),
])
