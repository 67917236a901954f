// Public surface of order entry.
export * from './orderCodes'
export { useTradeStore } from './tradeStore'
export { useOpenTrade } from './useOpenTrade'
export { useTradingPreferencesStore, TRADING_PREFERENCES_KEY, type TradingPreferences } from './tradingPreferences'
