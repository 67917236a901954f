import type { Decimal } from '../orders'
import type { PositionRecord } from '../positions'

/** The account figures the store shows; `open_positions` is always counted locally. */
export interface AccountMetrics {
  balance: number
  equity: number
  margin: number
  free_margin: number
  margin_level: number
  total_pnl: number
  leverage?: number
  currency?: string
  timestamp?: number | string
  open_positions: number
}

/** A push on "position:<userId>". */
export interface PositionEvent extends Partial<PositionRecord> {
  event_type?: string
}

/** A push on "order:<userId>"; other order fields are kept as sent. */
export interface OrderEvent {
  event_type?: string
  order_id: number
  status?: string
  limit_price?: Decimal | null
  stop_price?: Decimal | null
  stop_loss?: Decimal | null
  take_profit?: Decimal | null
  version?: number
  [field: string]: unknown
}

/** A push on "trade:<userId>", kept whole. */
export type TradeEvent = Record<string, unknown>

/** A push on "alert:<userId>". */
export interface AlertEvent {
  event_type?: string
  alert_id?: number
  [field: string]: unknown
}

export interface PnlSnapshotMessage {
  positions: Array<Partial<PositionRecord> & { id?: number; position_id?: number }>
  ts?: number
}
export interface PnlDeltaMessage {
  type: 'delta'
  updates: Record<string, number>
  ts: number
}
export interface PnlPingMessage {
  type: 'ping'
  ts: number
}
/** The `data` of a push on "positions:pnl:<accountId>". */
export type PnlStreamMessage = PnlSnapshotMessage | PnlDeltaMessage | PnlPingMessage
