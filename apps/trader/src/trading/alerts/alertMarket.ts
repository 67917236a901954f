// The market data the alerts read: the tradeable symbols and their live prices.
import { useMarketDataStore, useSymbolsStore, type TradeableSymbol } from '../market'

export function alertSymbolLookup(symbolId: number): TradeableSymbol | undefined {
  return useSymbolsStore().tradeableSymbols.find((s) => s.id === symbolId)
}

export { useMarketDataStore, useSymbolsStore, type TradeableSymbol }
