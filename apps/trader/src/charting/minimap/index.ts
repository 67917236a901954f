// The chart minimap: a small second chart over a chart.
export { default as ChartMinimap } from './ChartMinimap.vue'
export { useMinimapData, minimapPrecision, MINIMAP_CANDLES } from './useMinimapData'
export { MINIMAP_TIMEFRAMES } from './timeframes'
