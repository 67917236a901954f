// Records the live chart draws. Times are Unix seconds; values plain numbers.

export interface ChartPoint {
  time: number
  value: number
}

export interface ChartCandle {
  time: number
  open: number
  high: number
  low: number
  close: number
}

export interface ChartSeries {
  id: string
  label?: string
  color: string
  value: number
  data: ChartPoint[]
}

/** Levels are [price, size]; only the size is read. */
export interface ChartOrderBook {
  bids: [number, number][]
  asks: [number, number][]
}

export interface ChartReferenceLine {
  value: number
  label?: string
}

export interface ChartWindowChoice {
  secs: number
  label: string
}

export interface DegenSettings {
  scale?: number
  downMomentum?: boolean
}

export interface HoverReport {
  time: number
  value: number
  x: number
  y: number
}

export type Momentum = 'up' | 'down' | 'flat'

export interface ChartPadding {
  top: number
  right: number
  bottom: number
  left: number
}

export interface LiveChartSettings {
  data: ChartPoint[]
  value?: number
  series?: ChartSeries[]
  mode: 'line' | 'candle'
  candles?: ChartCandle[]
  candleWidth: number
  liveCandle?: ChartCandle
  theme: string
  color: string
  grid: boolean
  badge: boolean
  badgeVariant: 'default' | 'minimal'
  badgeTail: boolean
  fill: boolean
  pulse: boolean
  momentum: boolean | Momentum
  scrub: boolean
  exaggerate: boolean
  showValue: boolean
  valueMomentumColor: boolean
  degen: boolean | DegenSettings
  window: number
  tooltipY: number
  orderbook?: ChartOrderBook
  referenceLine?: ChartReferenceLine
  formatValue: (value: number) => string
  formatTime: (seconds: number) => string
  lerpSpeed: number
  padding: ChartPadding
}

const two = (n: number) => String(n).padStart(2, '0')

/** Local time as HH:MM:SS. */
export function defaultFormatTime(seconds: number): string {
  const d = new Date(seconds * 1000)
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}

export const defaultChartSettings = (): LiveChartSettings => ({
  data: [],
  mode: 'line',
  candleWidth: 60,
  theme: 'dark',
  color: '#3b82f6',
  grid: true,
  badge: true,
  badgeVariant: 'default',
  badgeTail: true,
  fill: true,
  pulse: true,
  momentum: true,
  scrub: true,
  exaggerate: false,
  showValue: false,
  valueMomentumColor: false,
  degen: false,
  window: 30,
  tooltipY: 14,
  formatValue: (v) => v.toFixed(2),
  formatTime: defaultFormatTime,
  lerpSpeed: 0.08,
  padding: { top: 12, right: 80, bottom: 28, left: 12 },
})
