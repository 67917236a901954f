import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { log, apiRequest, bus, type PageMeta } from '@/core'
import { alertRoutes } from './routes'
import { AlertStatus, type AlertLogEntry, type PriceAlert } from './alertCodes'
import { alertSymbolLookup } from './alertMarket'

type Answer = Record<string, unknown> | unknown[] | null | undefined

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message) || fallback
const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v)

// apiRequest already unwraps a top-level `data`; what is left is the list, or {items|data, meta}.
function listOf(answer: Answer): { list: PriceAlert[]; meta?: PageMeta } {
  if (Array.isArray(answer)) return { list: answer as PriceAlert[] }
  if (isRecord(answer)) {
    const inner = answer.items ?? answer.data
    if (Array.isArray(inner)) return { list: inner as PriceAlert[], meta: answer.meta as PageMeta | undefined }
  }
  return { list: [] }
}

function recordOf(answer: Answer): PriceAlert | null {
  if (!isRecord(answer)) return null
  const inner = isRecord(answer.data) ? answer.data : answer
  return inner as unknown as PriceAlert
}

function logsOf(answer: Answer): AlertLogEntry[] {
  if (Array.isArray(answer)) return answer as AlertLogEntry[]
  if (isRecord(answer)) {
    const d = answer.data
    if (isRecord(d) && Array.isArray(d.data)) return d.data as AlertLogEntry[]
    if (Array.isArray(d)) return d as AlertLogEntry[]
    if (Array.isArray(answer.items)) return answer.items as AlertLogEntry[]
  }
  return []
}

export const useAlertsStore = defineStore('alerts', () => {
  const alerts = ref<PriceAlert[]>([])
  const currentAlert = ref<PriceAlert | null>(null)
  const alertLogs = ref<AlertLogEntry[]>([])
  const pagination = ref<PageMeta | null>(null)
  const isLoading = ref(false)
  const error = ref<string | null>(null)

  const activeAlerts = computed(() => alerts.value.filter((a) => a.status === AlertStatus.ACTIVE))
  const triggeredAlerts = computed(() => alerts.value.filter((a) => a.status === AlertStatus.TRIGGERED))
  const expiredAlerts = computed(() => alerts.value.filter((a) => a.status === AlertStatus.EXPIRED))
  const alertsBySymbol = (symbolId: number) => alerts.value.filter((a) => a.symbol_id === symbolId)

  async function fetchAlerts(params?: Record<string, unknown>): Promise<void> {
    isLoading.value = true
    error.value = null
    try {
      const answer = await apiRequest<Answer>({ method: alertRoutes.alerts.list, params })
      const { list, meta } = listOf(answer)
      alerts.value = list
      if (meta) pagination.value = meta
    } catch (e) {
      error.value = messageOf(e, 'Failed to fetch alerts')
      log.error('Failed to fetch alerts:', e)
    } finally {
      isLoading.value = false
    }
  }

  async function getAlert(id: number): Promise<PriceAlert | undefined> {
    try {
      const alert = recordOf(await apiRequest<Answer>({ method: alertRoutes.alerts.get, params: { id } }))
      currentAlert.value = alert
      return alert ?? undefined
    } catch (e) {
      log.error('Failed to get alert:', e)
      return undefined
    }
  }

  async function createAlert(body: object): Promise<PriceAlert | undefined> {
    isLoading.value = true
    error.value = null
    try {
      const alert = recordOf(await apiRequest<Answer>({ method: alertRoutes.alerts.create, body }))
      if (alert && alert.id !== undefined && alert.id !== null) {
        if (!alert.symbol_code || !alert.symbol_name) {
          const symbol = alertSymbolLookup(alert.symbol_id)
          if (symbol) {
            alert.symbol_code ||= symbol.code
            alert.symbol_name ||= symbol.name
          }
        }
        alerts.value = [alert, ...alerts.value]
        bus.emit('alert:created', { alert })
      }
      return alert ?? undefined
    } catch (e) {
      error.value = messageOf(e, 'Failed to create alert')
      log.error('Failed to create alert:', e)
      return undefined
    } finally {
      isLoading.value = false
    }
  }

  async function updateAlert(id: number, body: object): Promise<PriceAlert | undefined> {
    isLoading.value = true
    error.value = null
    try {
      const answer = recordOf(await apiRequest<Answer>({ method: alertRoutes.alerts.update, params: { id }, body }))
      const at = alerts.value.findIndex((a) => a.id === id)
      if (at >= 0) {
        const overlay = answer && answer.id !== undefined && answer.id !== null ? answer : body
        const alert: PriceAlert = {
          ...alerts.value[at]!,
          ...overlay,
          updated_at: answer?.updated_at ?? new Date().toISOString(),
        }
        alerts.value = alerts.value.map((a, i) => (i === at ? alert : a))
        bus.emit('alert:updated', { alert })
      }
      return answer ?? undefined
    } catch (e) {
      error.value = messageOf(e, 'Failed to update alert')
      log.error('Failed to update alert:', e)
      return undefined
    } finally {
      isLoading.value = false
    }
  }

  async function deleteAlert(id: number): Promise<boolean> {
    try {
      await apiRequest({ method: alertRoutes.alerts.delete, params: { id } })
      alerts.value = alerts.value.filter((a) => a.id !== id)
      bus.emit('alert:deleted', { alertId: id })
      return true
    } catch (e) {
      error.value = messageOf(e, 'Failed to delete alert')
      log.error('Failed to delete alert:', e)
      return false
    }
  }

  const reactivateAlert = (id: number) => updateAlert(id, { status: AlertStatus.ACTIVE })

  async function fetchLogs(id: number, filters?: Record<string, unknown>): Promise<AlertLogEntry[]> {
    try {
      alertLogs.value = logsOf(await apiRequest<Answer>({ method: alertRoutes.alerts.logs, params: { ...filters, id } }))
      return alertLogs.value
    } catch (e) {
      log.error('Failed to fetch alert logs:', e)
      return []
    }
  }

  async function fetchAllLogs(filters?: Record<string, unknown>): Promise<AlertLogEntry[]> {
    try {
      alertLogs.value = logsOf(await apiRequest<Answer>({ method: alertRoutes.alerts.allLogs, params: filters }))
      return alertLogs.value
    } catch (e) {
      log.error('Failed to fetch all logs:', e)
      return []
    }
  }

  return {
    alerts, currentAlert, alertLogs, pagination, isLoading, error,
    activeAlerts, triggeredAlerts, expiredAlerts, alertsBySymbol,
    fetchAlerts, getAlert, createAlert, updateAlert, deleteAlert, reactivateAlert, fetchLogs, fetchAllLogs,
  }
})
