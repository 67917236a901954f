import { route, routeTable } from '@/core'

/** The trading report's summary and its trades. */
export const reportRoutes = routeTable({
  positions: {
    report: route('get', '/positions/report'),
    reportTrades: route('get', '/positions/report/trades'),
  },
})
