// Public surface of the trading desk.
export * from './connection'
