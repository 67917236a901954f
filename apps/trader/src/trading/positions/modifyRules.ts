import type { ModifyOrderBody } from './orderStore'
import { isBuySide } from './orderDisplay'

export interface ModifyValues {
  limit_price: number | null
  stop_price: number | null
  stop_loss: number | null
  take_profit: number | null
}

export const MODIFY_FIELDS = ['limit_price', 'stop_price', 'stop_loss', 'take_profit'] as const

/** An order price as a number: thousands commas dropped, empty or unreadable is none. */
export function readPrice(value: unknown): number | null {
  if (value === null || value === undefined) return null
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  const text = String(value).replace(/,/g, '').trim()
  if (text === '' || text === '-') return null
  const n = Number(text)
  return Number.isFinite(n) ? n : null
}

export function readModifyValues(order: { [K in keyof ModifyValues]?: unknown }): ModifyValues {
  return {
    limit_price: readPrice(order.limit_price),
    stop_price: readPrice(order.stop_price),
    stop_loss: readPrice(order.stop_loss),
    take_profit: readPrice(order.take_profit),
  }
}

/** The field's step follows the size of its value. */
export function fieldStep(value: number | null): number {
  if (value === null) return 1
  if (value < 1) return 0.00001
  if (value < 100) return 0.01
  if (value < 1000) return 0.1
  return 1
}

/**
 * The error of an entry price against the live market, or "" when it is fine.
 * A side without a live price yet (0) is not judged: comparing with 0 would
 * refuse every buy limit and pass every sell limit.
 */
export function entryPriceError(
  kind: 'limit' | 'stop',
  side: unknown,
  value: number | null,
  ask: number,
  bid: number,
): string {
  if (value === null) return ''
  if (value <= 0) return 'Precio inválido'
  const buy = isBuySide(side)
  const a = ask.toFixed(5)
  const b = bid.toFixed(5)
  if (kind === 'limit') {
    if (buy && ask > 0 && value >= ask) return `Limit BUY debe estar por debajo del Ask (${a})`
    if (!buy && bid > 0 && value <= bid) return `Limit SELL debe estar por encima del Bid (${b})`
  } else {
    if (buy && ask > 0 && value <= ask) return `Stop BUY debe estar por encima del Ask (${a})`
    if (!buy && bid > 0 && value >= bid) return `Stop SELL debe estar por debajo del Bid (${b})`
  }
  return ''
}

export const valuesDiffer = (a: ModifyValues, b: ModifyValues): boolean => MODIFY_FIELDS.some((f) => a[f] !== b[f])

/** Each value set and other than 0, as text with 5 decimals. */
export function modifyBody(values: ModifyValues): ModifyOrderBody {
  const body: ModifyOrderBody = {}
  for (const f of MODIFY_FIELDS) {
    const v = values[f]
    if (v !== null && v !== 0) body[f] = v.toFixed(5)
  }
  return body
}

const MODIFIED_FIELDS = { limitPrice: 'limit_price', stopPrice: 'stop_price', stopLoss: 'stop_loss', takeProfit: 'take_profit', version: 'version' } as const

/**
 * The list after an "order:modified" event: the order with that id takes each
 * value given; null when no order has that id (nothing changes).
 */
export function applyOrderModified<T extends { id: number }>(list: readonly T[], event: Record<string, unknown> | null | undefined): T[] | null {
  const id = Number(event?.orderId)
  if (!list.some((o) => o.id === id)) return null
  const given: Record<string, unknown> = {}
  for (const [from, to] of Object.entries(MODIFIED_FIELDS)) if (event?.[from] !== undefined) given[to] = event[from]
  return list.map((o) => (o.id === id ? { ...o, ...given } : o))
}
