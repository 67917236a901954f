// Closed-position history: its rules, its composable and the widget.
export * from './historyRules'
export { useHistory, REPORT_OPEN_DELAY_MS } from './useHistory'
export { default as HistoricalWidget } from './HistoricalWidget.vue'
export { historyWidgets } from './widgets'
