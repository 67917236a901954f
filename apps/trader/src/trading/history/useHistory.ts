import { computed, onBeforeUnmount, reactive, ref, shallowRef, watch } from 'vue'
import { log, $toastError, $toastInfo, bus, findWidgetEntry, useAuthStore } from '@/core'
import { useSymbolsStore } from '../market'
import { failureText, useOrderStore } from '../positions'
import {
  HISTORY_PAGE_SIZE,
  HISTORY_SEARCH_DELAY_MS,
  filterChips,
  historyList,
  historyParams,
  historyRow,
  historyTotals,
  initialHistoryFilters,
  type ChipKey,
  type HistoryRow,
} from './historyRules'

// The report's listener exists only once its widget is mounted.
export const REPORT_OPEN_DELAY_MS = 50
// A close is announced twice (the request's answer and the server's push), and
// "close all" announces many: they reload the history once.
export const CLOSED_RELOAD_DELAY_MS = 250

/** Rows, paging and filters of the closed-position history. */
export function useHistory() {
  const auth = useAuthStore()
  const orders = useOrderStore()
  const symbols = useSymbolsStore()

  const filters = reactive(initialHistoryFilters())
  const searchText = ref('')
  const rows = shallowRef<HistoryRow[]>([])
  const page = ref(0)
  const hasMore = ref(false)
  const loading = ref(false)
  const loadingMore = ref(false)
  // A reload drops the answers of every page asked for before it.
  let generation = 0

  const userId = () => auth.loggedUser?.id
  const fetchPage = async (id: number | string, n: number) =>
    historyList(await orders.loadHistoryOrders(historyParams(filters, id, n))).map(historyRow)

  async function loadFirst(): Promise<void> {
    const id = userId()
    if (id === undefined || id === null) return
    const mine = ++generation
    loading.value = true
    try {
      const list = await fetchPage(id, 1)
      if (mine !== generation) return
      rows.value = list
      page.value = 1
      hasMore.value = list.length >= HISTORY_PAGE_SIZE
    } catch (e) {
      if (mine !== generation) return
      log.error('Error loading history:', e)
      $toastError(failureText(e, 'No se pudo cargar el historial'))
      rows.value = []
      page.value = 1
      hasMore.value = false
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  async function loadMore(): Promise<void> {
    const id = userId()
    if (loading.value || loadingMore.value || !hasMore.value || page.value < 1) return
    if (id === undefined || id === null) return
    const mine = generation
    const next = page.value + 1
    loadingMore.value = true
    try {
      const list = await fetchPage(id, next)
      if (mine !== generation) return
      if (list.length) {
        rows.value = [...rows.value, ...list]
        page.value = next
      }
      if (list.length < HISTORY_PAGE_SIZE) hasMore.value = false
    } catch (e) {
      log.error('Error loading more history:', e)
      if (mine === generation) hasMore.value = false
    } finally {
      loadingMore.value = false
    }
  }

  watch(
    () => [filters.symbol_id, filters.from_date, filters.to_date, filters.sort_by, filters.sort_order, filters.search],
    () => void loadFirst(),
  )

  let searchTimer: ReturnType<typeof setTimeout> | null = null
  const stopSearchTimer = () => {
    if (searchTimer !== null) clearTimeout(searchTimer)
    searchTimer = null
  }
  watch(searchText, (text) => {
    stopSearchTimer()
    searchTimer = setTimeout(() => {
      searchTimer = null
      filters.search = text.trim()
    }, HISTORY_SEARCH_DELAY_MS)
  })

  const symbolCode = (id: number) => symbols.tradeableSymbols.find((s) => s.id === id)?.code
  const chips = computed(() => filterChips(filters, symbolCode))
  const totals = computed(() => historyTotals(rows.value))

  function removeChip(key: ChipKey): void {
    if (key === 'search') clearSearch()
    else filters[key] = null
  }

  function clearSearch(): void {
    stopSearchTimer()
    searchText.value = ''
    filters.search = ''
  }

  function clearAll(): void {
    clearSearch()
    Object.assign(filters, initialHistoryFilters())
  }

  async function open(): Promise<void> {
    if (symbols.tradeableSymbols.length === 0 && !symbols.isLoading) {
      try {
        await symbols.getTradeableSymbols()
      } catch (e) {
        log.error('Error loading symbols:', e)
      }
    }
    await loadFirst()
  }

  function showOnChart(row: HistoryRow): void {
    $toastInfo(`Position #${row.id} — feature en desarrollo`)
  }

  function openReport(): void {
    const entry = findWidgetEntry('tradingReport')
    if (entry) bus.emit('widget:open-from-menu', { widget: { ...entry, allowMultiple: false }, fromMenu: true })
    const { symbol_id, from_date, to_date } = filters
    setTimeout(() => bus.emit('report:open', { symbol_id, from_date, to_date }), REPORT_OPEN_DELAY_MS)
  }

  // A position closed anywhere (this window, another, the server) shows up here.
  let closedTimer: ReturnType<typeof setTimeout> | null = null
  const onPositionClosed = () => {
    if (closedTimer !== null) clearTimeout(closedTimer)
    closedTimer = setTimeout(() => {
      closedTimer = null
      void loadFirst()
    }, CLOSED_RELOAD_DELAY_MS)
  }
  bus.on('position:closed', onPositionClosed)

  onBeforeUnmount(() => {
    stopSearchTimer()
    bus.off('position:closed', onPositionClosed)
    if (closedTimer !== null) clearTimeout(closedTimer)
  })

  return {
    filters,
    searchText,
    rows,
    page,
    hasMore,
    loading,
    loadingMore,
    chips,
    totals,
    loadFirst,
    loadMore,
    removeChip,
    clearSearch,
    clearAll,
    open,
    showOnChart,
    openReport,
  }
}
