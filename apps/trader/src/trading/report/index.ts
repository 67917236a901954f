// Trading report: its data, exports, charts and the widget.
import type { ReportOpenRequest } from './reportTypes'
export * from './reportTypes'
export * from './reportRules'
export { buildReportCsv, buildReportHtml, exportCSV, exportHTML, htmlDate } from './reportExport'
export * from './reportCharts'
export { reportRoutes } from './routes'
export { useTradingReport, type ReportExportKind } from './useTradingReport'
export { default as MetricCard } from './MetricCard.vue'
export { default as TradingReportWidget } from './TradingReportWidget.vue'
export { reportWidgets } from './widgets'

declare module '@/core' {
  interface BusEvents {
    /** Open the trading report on these filters. */
    'report:open': ReportOpenRequest
  }
}
