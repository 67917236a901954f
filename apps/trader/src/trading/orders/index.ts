// Public surface of order entry.
export * from './orderCodes'
export { orderEntryRoutes } from './routes'
export { useTradeStore } from './tradeStore'
export { useOpenTrade } from './useOpenTrade'
export { useTradingPreferencesStore, TRADING_PREFERENCES_KEY, type TradingPreferences } from './tradingPreferences'
export { default as OrderTicket } from './ticket/OrderTicket.vue'
export { default as OneClickTrading } from './oneClick/OneClickTrading.vue'
