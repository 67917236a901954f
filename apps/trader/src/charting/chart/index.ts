// The chart widget and its set-up.
export { useChart, mergeOptions, type UseChart, type CandleSeries, type ChartInitOptions } from './useChart'
export { candleToBar, timeframeMs, countdownText, countdownTitle, type CandleLike } from './candleBars'
export { chartAppearance } from './chartTheme'
export { default as ChartWidget } from './ChartWidget.vue'
