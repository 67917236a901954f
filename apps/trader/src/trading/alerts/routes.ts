import { route, routeTable } from '@/core'

/** The account's price alerts and their logs. */
export const alertRoutes = routeTable({
  alerts: {
    list: route('get', '/alerts'),
    get: route('get', '/alerts/{id}'),
    create: route('post', '/alerts'),
    update: route('put', '/alerts/{id}'),
    delete: route('delete', '/alerts/{id}'),
    logs: route('get', '/alerts/{id}/logs'),
    allLogs: route('get', '/alerts/logs'),
  },
})
