// Public surface of charting.
export * from './drawings'
export { useChart, mergeOptions, type UseChart, type CandleSeries, type ChartInitOptions } from './chart/useChart'
export { candleToBar, timeframeMs, countdownText, countdownTitle, type CandleLike } from './chart/candleBars'
export { chartAppearance } from './chart/chartTheme'
export { default as ChartWidget } from './chart/ChartWidget.vue'
export {
  applySMA,
  applyEMA,
  applyWMA,
  applyBollingerBands,
  applyRSI,
  applyMACD,
  applyStochastic,
  applyATR,
  applyVolume,
  applyOBV,
  detachIndicator,
  setVolumeIndicatorData,
  setObvIndicatorData,
  recordVolume,
  type CommonIndicatorOptions,
  type SourceSeries,
  type VolumeRecord,
} from './indicators/apply'
export { useChartIndicators, SESSIONS_REBUILD_MS, type UseChartIndicators, type ActiveIndicator, type VolumeCandle } from './indicators/useChartIndicators'
export { createOverlayPresets, createPanelPresets, type IndicatorPreset, type SerializedIndicator } from './indicators/presets'
export { INDICATOR_FIELDS, defaultConfig, type ConfigField } from './indicators/configFields'
export { default as IndicatorConfigDialog } from './indicators/IndicatorConfigDialog.vue'
export {
  TradingSessionsOverlay,
  createTradingSessionsIndicator,
  computeSessionBoxes,
  DEFAULT_SESSIONS,
  type TradingSession,
  type TradingSessionsOptions,
  type SessionBox,
} from './overlays/TradingSessionsOverlay'
export {
  VolumeProfileOverlay,
  createVolumeProfileIndicator,
  computeVolumeProfile,
  type VolumeProfileOptions,
  type ProfileResult,
} from './overlays/VolumeProfileOverlay'
export { INDICATOR_CATALOGUE, type IndicatorCatalogueEntry, type IndicatorCategory } from './catalogue'
