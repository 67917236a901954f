// Trading report: its data, exports, charts and the widget.
export * from './reportTypes'
export * from './reportRules'
export { buildReportCsv, buildReportHtml, exportCSV, exportHTML, htmlDate } from './reportExport'
export * from './reportCharts'
export { useTradingReport, type ReportExportKind } from './useTradingReport'
export { default as MetricCard } from './MetricCard.vue'
export { default as TradingReportWidget } from './TradingReportWidget.vue'
export { reportWidgets } from './widgets'
