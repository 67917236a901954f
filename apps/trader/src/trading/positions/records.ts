import type { Decimal } from '../orders'

/** A position as the trading server sends it over REST and in pushes. */
export interface PositionRecord {
  id: number
  position_id?: number
  symbol_code: string
  side: number
  qty: Decimal
  contract_size?: number
  account_id?: number
  initial_qty?: Decimal
  avg_price: Decimal
  exit_avg?: Decimal | null
  mark_price?: Decimal | null
  change?: Decimal | null
  change_pct?: Decimal | null
  stop_loss?: Decimal | null
  take_profit?: Decimal | null
  ts_enabled?: boolean
  ts_price?: Decimal | null
  ts_distance_pips?: number | null
  best_price?: Decimal | null
  cum_swap?: Decimal
  cum_commission?: Decimal
  unrealized_pnl?: Decimal
  realized_pnl?: Decimal
  /** Account currency per unit of the quote currency at the last mark (profits are already converted). */
  conversion_rate?: number
  opened_at?: string
  closed_at?: string | null
  close_reason?: string
  [field: string]: unknown
}

/** A working order: an item of the pending-orders list. */
export interface OrderRecord {
  id: number
  symbol_code?: string
  symbol?: string
  created_at?: string
  type: number | string
  side: number | string
  qty: Decimal
  limit_price?: Decimal | null
  stop_price?: Decimal | null
  stop_loss?: Decimal | null
  take_profit?: Decimal | null
  status?: string
  status_name?: string
  version?: number
  [field: string]: unknown
}
