// Reading the server's position, order and alert records for the chart lines:
// numbers may come as texts, and empty or non-finite values count as absent.

export function numberOf(value: unknown): number | null {
  if (value === null || value === undefined) return null
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value !== 'string' || value.trim() === '') return null
  const n = Number(value.trim())
  return Number.isFinite(n) ? n : null
}

const lowered = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : v)

export function isBuyPosition(side: unknown): boolean {
  const s = lowered(side)
  return s === 'buy' || s === '0' || s === 0
}

export function isSellOrder(side: unknown): boolean {
  const s = lowered(side)
  return s === 'sell' || s === '1' || s === 1
}

export type OrderKind = 'market' | 'limit' | 'stop' | 'stop_limit' | string

const TYPE_CODES: Record<number, OrderKind> = { 1: 'limit', 2: 'stop', 3: 'stop_limit' }

export function orderKind(type: unknown): OrderKind {
  if (typeof type === 'string') return type.toLowerCase()
  if (typeof type === 'number') return TYPE_CODES[type] ?? 'market'
  return 'market'
}

export function orderEntryPrice(order: { type?: unknown; limit_price?: unknown; stop_price?: unknown }): number | null {
  const kind = orderKind(order.type)
  if (kind === 'limit') return numberOf(order.limit_price)
  if (kind === 'stop' || kind === 'stop_limit') return numberOf(order.stop_price)
  return numberOf(order.limit_price) ?? numberOf(order.stop_price)
}

const TERMINAL = new Set(['filled', 'cancelled', 'canceled', 'rejected', 'expired'])

export function isWorkingOrder(status: unknown): boolean {
  if (status === undefined || status === null) return true
  return !TERMINAL.has(String(status).toLowerCase())
}

/** Where an unset stop loss or take profit is offered: 0.07% from the entry. */
export const DEFAULT_LEVEL_OFFSET = 0.0007

export function defaultLevels(entry: number, buy: boolean): { stopLoss: number; takeProfit: number } {
  const down = entry * (1 - DEFAULT_LEVEL_OFFSET)
  const up = entry * (1 + DEFAULT_LEVEL_OFFSET)
  return buy ? { stopLoss: down, takeProfit: up } : { stopLoss: up, takeProfit: down }
}

export function moneyText(amount: number): string {
  return amount >= 0 ? `+$${amount.toFixed(2)}` : `-$${Math.abs(amount).toFixed(2)}`
}

export interface ProfitInputs {
  avg_price?: unknown
  qty?: unknown
  contract_size?: unknown
  cum_commission?: unknown
  cum_swap?: unknown
  /** Account currency per unit of the symbol's quote currency, as the server marked the position. */
  conversion_rate?: unknown
}

/** The position's profit if it closed at `level`, net of commission and swap; null when it cannot be told. */
export function profitAtLevel(p: ProfitInputs, buy: boolean, level: number): number | null {
  const entry = numberOf(p.avg_price)
  const qty = numberOf(p.qty)
  const size = numberOf(p.contract_size)
  if (entry === null || qty === null || !size) return null
  const move = buy ? level - entry : entry - level
  // A yen move is not a dollar move: the price difference is in the quote currency.
  const rate = numberOf(p.conversion_rate) ?? 1
  return move * qty * size * rate - (numberOf(p.cum_commission) ?? 0) - (numberOf(p.cum_swap) ?? 0)
}
