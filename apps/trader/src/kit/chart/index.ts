export { LiveChartEngine, type LiveChartDeps, type LiveChartSnapshot } from './LiveChartEngine'
export type {
  ChartPoint,
  ChartCandle,
  ChartSeries,
  ChartOrderBook,
  ChartReferenceLine,
  ChartWindowChoice,
  DegenSettings,
  HoverReport,
  LiveChartSettings,
  Momentum,
} from './types'
