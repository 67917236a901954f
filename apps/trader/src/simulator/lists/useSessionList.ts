import { computed, ref } from 'vue'
import { $toastError, $toastSuccess } from '@/core'
import { useSymbolsStore } from '@/trading'
import { failureMessage, useSimulatorSessions, type SimulatorSession } from '../sessions'
import { visibleSessions } from './listRules'

/** Search, status filter, loading and deletion of one of the session lists. */
export function useSessionList(source: () => SimulatorSession[], deleted: string) {
  const symbols = useSymbolsStore()
  const api = useSimulatorSessions()
  const search = ref('')
  const status = ref('all')
  const pending = ref<SimulatorSession | null>(null)
  const confirming = ref(false)
  const deleting = ref(false)

  const rows = computed(() => visibleSessions(source(), status.value, search.value, symbols.tradeableSymbols))

  async function load(mode?: string) {
    if (!symbols.tradeableSymbols.length) void symbols.getTradeableSymbols()
    try {
      await api.fetchSessions(50, 0, mode)
    } catch (e) {
      $toastError(failureMessage(e, 'Failed to load sessions'))
    }
  }

  function askDelete(s: SimulatorSession) {
    pending.value = s
    confirming.value = true
  }
  function cancelDelete() {
    confirming.value = false
    pending.value = null
  }
  async function confirmDelete() {
    if (!pending.value) return
    deleting.value = true
    try {
      await api.deleteSession(pending.value.id)
      $toastSuccess(deleted, 'Session Deleted')
      cancelDelete()
    } catch (e) {
      $toastError(failureMessage(e, 'Failed to delete session'))
    } finally {
      deleting.value = false
    }
  }

  return { symbols, api, search, status, rows, pending, confirming, deleting, load, askDelete, cancelDelete, confirmDelete }
}
