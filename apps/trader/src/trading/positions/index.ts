// Positions and pending orders: the `order` store, its rules and the two widgets.
export * from './records'
export * from './orderStore'
export { usePositionsApi } from './usePositionsApi'
export * from './orderDisplay'
export * from './modifyRules'
export * from './positionRules'
