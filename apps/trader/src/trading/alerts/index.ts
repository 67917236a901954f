import type { AlertEvent } from '../live'
import type { AlertPrefill } from './alertForm'
import type { PriceAlert } from './alertCodes'
export * from './alertCodes'
export { alertRoutes } from './routes'
export { useAlertsStore } from './alertsStore'
export { useAlerts } from './useAlerts'
export {
  alertBody, autoMessage, targetStep, expiryInstant, localDateOf, isAlertFormValid, defaultAlertForm,
  type AlertFormState, type AlertPrefill,
} from './alertForm'
export { relativeEventTime, formatTarget } from './alertTime'
export { default as AlertFormDialog } from './AlertFormDialog.vue'
export { default as AlertCard } from './AlertCard.vue'
export { default as AlertStatusBadge } from './AlertStatusBadge.vue'
export { default as ConditionIcon } from './ConditionIcon.vue'
export { default as AlertLogTimeline } from './AlertLogTimeline.vue'
export { default as PriceAlertsWidget } from './PriceAlertsWidget.vue'
export { alertsWidgets } from './widgets'

declare module '@/core' {
  interface BusEvents {
    'alert:created': { alert: PriceAlert | AlertEvent }
    'alert:updated': { alert: PriceAlert | AlertEvent }
    'alert:deleted': { alertId: number | undefined }
    'alert:triggered': { alert: AlertEvent }
    /** Open the alert form filled from a chart. */
    'alert:create-from-chart': AlertPrefill | undefined
  }
}
