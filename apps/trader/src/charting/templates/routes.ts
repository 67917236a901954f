import { route, routeTable } from '@/core'

/** Chart templates saved on the trading server. */
export const chartTemplateRoutes = routeTable({
  chartTemplates: {
    list: route('get', '/charts/templates'),
    get: route('get', '/charts/templates/{id}'),
    create: route('post', '/charts/templates'),
    update: route('put', '/charts/templates/{id}'),
    delete: route('delete', '/charts/templates/{id}'),
    setDefault: route('patch', '/charts/templates/{id}/default'),
  },
})
