export { useServerNotifications } from './useServerNotifications'
export { useOSNotification } from './useOSNotification'
