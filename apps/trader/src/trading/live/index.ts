// The live trading store and the per-account P&L stream.
export * from './types'
export {
  useLiveTrading,
  createLiveTrading,
  disposeLiveTrading,
  FINAL_ORDER_LINGER_MS,
  MAX_TRADES,
  type LiveTradingStore,
  type LiveTradingDeps,
  type TickTopics,
} from './useLiveTrading'
export {
  usePositionsPnL,
  createPositionsPnL,
  disposePositionsPnL,
  adoptPositionsPnL,
  pnlHealthy,
  type PositionsPnLOptions,
  type PositionsPnLStream,
} from './usePositionsPnL'
