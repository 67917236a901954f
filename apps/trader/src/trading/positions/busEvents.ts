import type { Decimal } from '../orders'

/** A position as a chart draws its lines: which one, on which symbol, and what the lines show. */
export type ShownPosition = {
  ticket: number
  symbol: string
  symbolId: number
  entry_price?: unknown
  sl?: unknown
  tp?: unknown
  ts_price?: unknown
  ts_enabled?: unknown
  type?: 'buy' | 'sell'
  volume?: unknown
  current_price?: unknown
}

export type PositionOnChart = { position: ShownPosition; accountId: number | string }

/** The protection a position has now; a level left out did not change. */
export type PositionProtection = {
  positionId: number
  stopLoss?: Decimal | null
  takeProfit?: Decimal | null
  trailingStop?: Decimal | null
  trailingStopEnabled?: boolean
}

/** A pending order's new levels, as the order feed reports them. */
export type OrderModified = {
  orderId: number
  limitPrice?: Decimal | null
  stopPrice?: Decimal | null
  stopLoss?: Decimal | null
  takeProfit?: Decimal | null
  version?: number
}
