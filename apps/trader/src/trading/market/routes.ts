import { route, routeTable } from '@/core'

/** Symbols, candles and spreads as the market data reads them. */
export const marketDataRoutes = routeTable({
  symbols: {
    getSymbols: route('get', '/md/symbols'),
    getSymbolByCode: route('get', '/md/symbols/filter?code={code}'),
    getSymbol: route('get', '/md/symbols/{id}'),
    updateSymbol: route('put', '/md/symbols/{id}'),
  },
  candles: {
    getSnapshot: route('get', '/md/candles/snapshot'),
  },
  spreads: {
    getAccountSpreads: route('get', '/admin/spreads'),
  },
})
