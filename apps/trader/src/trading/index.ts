// Public surface of the trading desk.
export * from './connection'
export * from './market'
export * from './live'
export * from './orders'
export * from './book'

// The widgets the trading desk brings to the workspace.
export { tradingWidgets } from './widgets'
