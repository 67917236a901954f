import { computed, onBeforeUnmount, onMounted, reactive, ref, shallowRef, watch } from 'vue'
import { $toastError, $toastSuccess, apiRequest, bus } from '@/core'
import { toastSavedFile } from '@/kit'
import { reportRoutes } from './routes'
import { failureText } from '../positions'
import { exportCSV, exportHTML } from './reportExport'
import { filtersAfterOpen, hasReportFilters, reportParams, sameReportFilters } from './reportRules'
import type { ReportFilters, ReportOpenRequest, ReportTrade, TradingReportData } from './reportTypes'

const EXPORTS = {
  csv: { save: exportCSV, done: (n: number) => [`Exportadas ${n} operaciones`, 'CSV listo'], fallback: 'No se pudo generar el CSV' },
  html: { save: exportHTML, done: (n: number) => [`Reporte con ${n} operaciones`, 'HTML listo'], fallback: 'No se pudo generar el HTML' },
} as const

export type ReportExportKind = keyof typeof EXPORTS

/** The report for the current period and symbol, its loading and its exports. */
export function useTradingReport() {
  const filters = reactive<ReportFilters>({ period: null, symbol_id: null })
  const report = shallowRef<TradingReportData | null>(null)
  const loading = ref(false)
  const error = ref<string | null>(null)
  const exporting = ref(false)
  // Only the newest request's answer is shown.
  let generation = 0

  async function load(): Promise<void> {
    const mine = ++generation
    loading.value = true
    error.value = null
    try {
      const answer = await apiRequest<TradingReportData>({ method: reportRoutes.positions.report, params: reportParams(filters) })
      if (mine !== generation) return
      report.value = answer
    } catch (e) {
      if (mine !== generation) return
      report.value = null
      error.value = failureText(e, 'Failed to load report')
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  // The symbol counts too: clearing a symbol-only filter must not keep its report.
  watch(() => [filters.period, filters.symbol_id], () => void load(), { deep: true })

  function onReportOpen(payload: unknown): void {
    const next = filtersAfterOpen(payload as ReportOpenRequest, filters)
    if (sameReportFilters(next, filters)) {
      void load()
      return
    }
    filters.period = next.period
    filters.symbol_id = next.symbol_id
  }

  function clear(): void {
    filters.period = null
    filters.symbol_id = null
  }

  const filtered = computed(() => hasReportFilters(filters))
  const canExport = computed(() => !!report.value && Number(report.value.metrics?.total_trades) > 0 && !exporting.value)

  async function exportAs(kind: ReportExportKind): Promise<void> {
    const shown = report.value
    if (!shown || exporting.value) return
    const how = EXPORTS[kind]
    exporting.value = true
    try {
      const answer = await apiRequest<unknown>({ method: reportRoutes.positions.reportTrades, params: reportParams(filters) })
      const trades = Array.isArray(answer) ? (answer as ReportTrade[]) : []
      const saved = await how.save(shown, trades)
      const [message, title] = how.done(trades.length)
      // The desktop says where the file went; a browser shows its own downloads.
      if (saved) toastSavedFile(saved, title, message)
      else $toastSuccess(message, title)
    } catch (e) {
      $toastError(failureText(e, how.fallback), 'Error exportando')
    } finally {
      exporting.value = false
    }
  }

  onMounted(() => {
    bus.on('report:open', onReportOpen)
    void load()
  })
  onBeforeUnmount(() => bus.off('report:open', onReportOpen))

  return { filters, report, loading, error, exporting, filtered, canExport, load, clear, exportAs, onReportOpen }
}
