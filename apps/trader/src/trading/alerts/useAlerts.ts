import { storeToRefs } from 'pinia'
import { useAlertsStore } from './alertsStore'

/** The alerts store's state as refs with its getters and actions. */
export function useAlerts() {
  const store = useAlertsStore()
  const { alerts, currentAlert, alertLogs, pagination, isLoading, error, activeAlerts, triggeredAlerts, expiredAlerts } = storeToRefs(store)
  return {
    alerts, currentAlert, alertLogs, pagination, isLoading, error, activeAlerts, triggeredAlerts, expiredAlerts,
    alertsBySymbol: store.alertsBySymbol,
    fetchAlerts: store.fetchAlerts,
    getAlert: store.getAlert,
    createAlert: store.createAlert,
    updateAlert: store.updateAlert,
    deleteAlert: store.deleteAlert,
    reactivateAlert: store.reactivateAlert,
    fetchLogs: store.fetchLogs,
    fetchAllLogs: store.fetchAllLogs,
  }
}
