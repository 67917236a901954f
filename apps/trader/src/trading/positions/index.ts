// Positions and pending orders: the `order` store, its rules and the two widgets.
import type { OrderType } from '../orders'
import type { OrderModified, PositionOnChart, PositionProtection } from './busEvents'
export * from './records'
export { positionRoutes } from './routes'
export type { OrderModified, PositionOnChart, PositionProtection, ShownPosition } from './busEvents'
export * from './orderStore'
export { usePositionsApi } from './usePositionsApi'
export * from './orderDisplay'
export * from './modifyRules'
export * from './positionRules'
export { usePositionActions, type PositionActionDeps, type TrailingChoice } from './usePositionActions'
export { default as CancelOrderDialog } from './CancelOrderDialog.vue'
export { default as ModifyOrderDialog } from './ModifyOrderDialog.vue'
export { default as SlTpDialog } from './SlTpDialog.vue'
export { default as TrailingStopDialog } from './TrailingStopDialog.vue'
export { default as OrdersWidget } from './OrdersWidget.vue'
export { default as PositionsAccountBar } from './PositionsAccountBar.vue'
export { default as TraderPositionsWidget } from './TraderPositionsWidget.vue'
export { positionsWidgets } from './widgets'

declare module '@/core' {
  interface BusEvents {
    /** Show a position's lines on the trade workspace's first chart. */
    'position:show-on-chart': PositionOnChart
    /** A position's stop loss, take profit or trailing stop changed. */
    'position:sl-tp-updated': PositionProtection
    'position:lines-cleared': undefined
    'position:closed': { positionId: number }
    /** A pending order was placed: the pending orders are read again. */
    'order:pending-created': { symbol: string; type: 'buy' | 'sell'; orderType: OrderType }
    'order:modified': OrderModified
  }
}
