import { dateToIso, formatCurrency, formatDateTime, msToDate } from '@/kit'
import type { OrderRecord, PositionRecord } from './records'

export const toNumberOrNull = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null
  const n = typeof value === 'number' ? value : Number(String(value).trim())
  return Number.isFinite(n) ? n : null
}

const TYPE_LABELS: Record<string, string> = {
  '0': 'Market', market: 'Market',
  '1': 'Limit', limit: 'Limit',
  '2': 'Stop', stop: 'Stop',
  '3': 'Stop Limit', stop_limit: 'Stop Limit',
}

export function orderTypeLabel(type: unknown): string {
  const key = typeof type === 'string' ? type.toLowerCase() : String(type)
  return TYPE_LABELS[key] ?? 'Unknown'
}

const TYPE_COLOURS: Record<string, string> = {
  Market: 'text-blue-500',
  Limit: 'text-green-500',
  Stop: 'text-orange-500',
  'Stop Limit': 'text-purple-500',
}

export const orderTypeClass = (type: unknown): string => TYPE_COLOURS[orderTypeLabel(type)] ?? 'text-muted'

export function orderSideLabel(side: unknown): string {
  if (typeof side === 'string' && side !== '' && Number.isNaN(Number(side))) return side.toUpperCase()
  return Number(side) === 0 ? 'BUY' : 'SELL'
}

export const isBuySide = (side: unknown): boolean => orderSideLabel(side) === 'BUY'

export const sideClass = (side: unknown): string => (isBuySide(side) ? 'font-bold text-green-500' : 'font-bold text-red-500')

/** Below 1: up to 8 decimals without trailing zeros (0.000012); otherwise 5 decimals (1.10000). */
export function numberText(value: unknown): string {
  const n = toNumberOrNull(value)
  if (n === null) return '-'
  if (n < 1) return n.toFixed(8).replace(/0+$/, '').replace(/\.$/, '')
  return n.toFixed(5)
}

// Unknown digits fall back to 5 decimals, enough for every quoted currency pair.
export const DEFAULT_PRICE_DIGITS = 5

/** A price with its symbol's decimals, "-" when there is none. */
export function priceText(value: unknown, digits?: number | null): string {
  if (toNumberOrNull(value) === null) return '-'
  return formatCurrency(value, digits ?? DEFAULT_PRICE_DIGITS)
}

function createdText(value: unknown): string {
  if (value === null || value === undefined || value === '') return ''
  if (typeof value === 'number' || /^\d+$/.test(String(value))) return msToDate(value as number | string)
  return dateToIso(String(value), 'yyyy-MM-dd HH:mm:ss')
}

export interface PendingOrderRow {
  id: number
  symbol: string
  ticket: string
  time: string
  type: string
  side: string
  volume: string
  limit_price: string | null
  stop_price: string | null
  stop_loss: string | null
  take_profit: string | null
  status: string
  original: OrderRecord
}

const optionalNumberText = (value: unknown): string | null => {
  const n = toNumberOrNull(value)
  return n === null || n === 0 ? null : numberText(n)
}

export function pendingOrderRow(order: OrderRecord): PendingOrderRow {
  return {
    id: order.id,
    symbol: String(order.symbol_code ?? order.symbol ?? ''),
    ticket: String(order.id),
    time: createdText(order.created_at),
    type: orderTypeLabel(order.type),
    side: orderSideLabel(order.side),
    volume: numberText(order.qty),
    limit_price: optionalNumberText(order.limit_price),
    stop_price: optionalNumberText(order.stop_price),
    stop_loss: optionalNumberText(order.stop_loss),
    take_profit: optionalNumberText(order.take_profit),
    status: order.status_name || 'Pending',
    original: order,
  }
}

export interface PositionRow {
  id: number
  symbol: string
  ticket: number
  time: string
  type: 'buy' | 'sell'
  volume: unknown
  price: unknown
  current_price: unknown
  change: unknown
  change_pct: unknown
  sl: unknown
  tp: unknown
  swap: unknown
  commission: unknown
  profit: unknown
  profit_percent: unknown
  status: 'open' | 'closed'
  original: PositionRecord
}

/** The grid row of a position; `time` is its opening time as shown, when already known. */
export function positionRow(p: PositionRecord, time = formatDateTime(p.opened_at)): PositionRow {
  return {
    id: p.id,
    symbol: p.symbol_code,
    ticket: p.id,
    time,
    type: Number(p.side) === 0 ? 'buy' : 'sell',
    volume: p.qty,
    price: p.avg_price,
    current_price: p.mark_price,
    change: p.change,
    change_pct: p.change_pct,
    sl: p.stop_loss,
    tp: p.take_profit,
    swap: p.cum_swap,
    commission: p.cum_commission,
    profit: p.unrealized_pnl ?? 0,
    profit_percent: p.change_pct ?? 0,
    status: p.closed_at ? 'closed' : 'open',
    original: p,
  }
}

const openedMs = (p: PositionRecord): number | null => {
  if (!p.opened_at) return null
  const t = Date.parse(p.opened_at)
  return Number.isNaN(t) ? null : t
}

const newestFirst = (a: { t: number | null }, b: { t: number | null }) =>
  a.t === null ? (b.t === null ? 0 : 1) : b.t === null ? -1 : b.t - a.t

/** Newest opening first; positions without an opening time last. */
export function positionRows(positions: readonly PositionRecord[]): PositionRow[] {
  return positions
    .map((p) => ({ p, t: openedMs(p) }))
    .sort(newestFirst)
    .map(({ p }) => positionRow(p))
}

interface HeldRow {
  record: PositionRecord
  row: PositionRow
  t: number | null
}

/**
 * `positionRows` for a list that changes a few records at a time (every
 * profit-and-loss snapshot replaces the records it names): a record that is
 * the same object as last time keeps its row object, so the grid passes it
 * over; the others get a new row with the opening time as already written;
 * the list is sorted again only when the positions or their opening times
 * are not the ones of last time.
 */
export function createPositionRows(): (positions: readonly PositionRecord[]) => PositionRow[] {
  let held = new Map<number, HeldRow>()
  let order: number[] = []
  let inputOrder: number[] = []
  return (positions) => {
    const next = new Map<number, HeldRow>()
    let resort = positions.length !== inputOrder.length
    positions.forEach((p, i) => {
      if (inputOrder[i] !== p.id) resort = true
      const was = held.get(p.id)
      if (was?.record === p) {
        next.set(p.id, was)
        return
      }
      const t = openedMs(p)
      if (t !== was?.t) resort = true
      const sameOpening = was !== undefined && was.record.opened_at === p.opened_at
      next.set(p.id, { record: p, t, row: positionRow(p, sameOpening ? was.row.time : undefined) })
    })
    if (next.size !== positions.length) resort = true
    held = next
    if (resort) {
      inputOrder = positions.map((p) => p.id)
      order = positions.map((p) => ({ id: p.id, t: next.get(p.id)!.t })).sort(newestFirst).map((e) => e.id)
    }
    return order.map((id) => next.get(id)!.row)
  }
}

/** "+0.00012 (+0.01%) " beside the current price, or "" without a change. */
export function changeText(change: unknown, changePct: unknown): string {
  const c = toNumberOrNull(change)
  if (c === null) return ''
  const pct = toNumberOrNull(changePct) ?? 0
  return `${c > 0 ? '+' : ''}${c.toFixed(5)} (${pct > 0 ? '+' : ''}${pct.toFixed(2)}%) `
}

export const signClass = (value: unknown, zero = 'text-muted'): string => {
  const n = toNumberOrNull(value) ?? 0
  return n > 0 ? 'text-green-500' : n < 0 ? 'text-red-500' : zero
}
