// The trade workspace: its layouts, chart id blocks and events.
export { default as TradeWidget } from './TradeWidget.vue'
export { default as DynamicLayout } from './DynamicLayout.vue'
export {
  chartLayouts, layoutTrees, layoutConfig, useChartIdBlock, chartBelongs, fillEntries, CHART_ID_BLOCK,
  type ChartLayoutId, type ChartLayoutConfig, type LayoutDefinition, type ChartEntry,
} from './layouts'
export { useTradeWorkspaceEvents, SHOW_ON_CHART_TIMEOUT_MS, type TradeWorkspaceState } from './useTradeWorkspaceEvents'
