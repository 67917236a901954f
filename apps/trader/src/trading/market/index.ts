export type {
  TickMessage,
  MarketPrice,
  OhlcBar,
  RawCandle,
  CandleSnapshot,
  AccountSpread,
  TradeableSymbol,
} from './types'
export { SpreadCalculator } from './SpreadCalculator'
export { marketDataRoutes } from './routes'
export { useSpreadsStore, normalizeSymbolCode } from './spreadsStore'
export { useMarketDataStore, type PriceWatcher } from './marketDataStore'
export { useSymbolsStore, useTradeableSymbols } from './symbolsStore'
export { useCandlesStore, type SnapshotRequest } from './candlesStore'
export { useMarketData, type SimplePrice, type CandleEntry, type UseMarketDataOptions } from './useMarketData'
export { formatPrice, formatChange, formatChangePercent } from './marketPrice'
