// Indicators: calculation, series, presets and their dialog.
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
  liveValue,
  setVolumeIndicatorData,
  setObvIndicatorData,
  recordVolume,
  type CommonIndicatorOptions,
  type SourceSeries,
  type VolumeRecord,
} from './apply'
export { useChartIndicators, SESSIONS_REBUILD_MS, type UseChartIndicators, type ActiveIndicator, type VolumeCandle } from './useChartIndicators'
export { createOverlayPresets, createPanelPresets, type IndicatorPreset, type SerializedIndicator } from './presets'
export { INDICATOR_FIELDS, defaultConfig, type ConfigField } from './configFields'
export { default as IndicatorConfigDialog } from './IndicatorConfigDialog.vue'
