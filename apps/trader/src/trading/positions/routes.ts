import { route, routeTable } from '@/core'

/** Open positions, their history and the pending orders. */
export const positionRoutes = routeTable({
  order: {
    loadOpen: route('get', '/positions?account_id={id}&open_only=true'),
    close: route('post', '/positions/{positionId}/close'),
    closeAll: route('post', '/positions/close-all'),
    history: route('get', '/positions/history?account_id={id}'),
    updateSlTp: route('patch', '/positions/{positionId}/sltp'),
    updateTrailingStop: route('put', '/positions/{positionId}/trailing-stop'),
  },
  orders: {
    list: route('get', '/orders'),
    listPending: route('get', '/orders?status=ACCEPTED&type=LIMIT&type=STOP'),
    updatePending: route('put', '/orders/{id}'),
    cancelPending: route('delete', '/orders/{id}'),
    update: route('put', '/orders/{id}'),
    cancel: route('delete', '/orders/{id}'),
  },
  positions: {
    list: route('get', '/positions'),
    detail: route('get', '/positions/{id}'),
    update: route('patch', '/positions/{id}'),
  },
})
