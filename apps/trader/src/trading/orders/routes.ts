import { route, routeTable } from '@/core'

/** Opening a trade: a market order or a pending one. */
export const orderEntryRoutes = routeTable({
  trade: {
    open: route('post', '/orders'),
  },
})
