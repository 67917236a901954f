export { useServerNotifications } from './useServerNotifications'
// The OS notice (useOSNotification) loads with the first notice that needs it.
