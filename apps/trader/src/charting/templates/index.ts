// Chart templates: saved chart states on the trading server, and a chart's own state.
export type { ChartTemplate, ChartTemplateData } from './types'
export { TEMPLATE_TIMEFRAMES } from './types'
export { readTemplateData, readIndicator, readDrawing, isTimeframe } from './validate'
export { chartTemplateRoutes } from './routes'
export { useChartTemplates, CAPTURE_TIMEOUT_MS, AUTO_SAVE_DELAY_MS, SAVING_SHOWN_MS, type ChartTemplates, type TemplateBody } from './useChartTemplates'
export { useChartState, drawingsRange, MIN_VIEW_MARGIN_S } from './useChartState'
export { default as ChartTemplatePanel } from './ChartTemplatePanel.vue'
