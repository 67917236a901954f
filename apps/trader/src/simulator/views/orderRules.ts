import { entryPriceError } from '@/trading/positions'
import type { SimulatorOrderRequest } from '../sessions'

type OrderType = SimulatorOrderRequest['type']

/** Limits and stops enter at a price of their own. */
export const needsPrice = (type: OrderType) => type === 'limit' || type === 'stop'

/** The order body: the fields' texts, protective prices only when above 0, the price for a limit or stop. */
export function orderBody(
  side: 'buy' | 'sell',
  fields: { type: string; volume: string; sl: string; tp: string; price?: string },
): SimulatorOrderRequest {
  const body: SimulatorOrderRequest = { type: fields.type as OrderType, side, volume: String(fields.volume) }
  if (needsPrice(body.type) && fields.price !== undefined && fields.price !== '') body.price = String(fields.price)
  if (Number(fields.sl) > 0) body.sl = String(fields.sl)
  if (Number(fields.tp) > 0) body.tp = String(fields.tp)
  return body
}

/** Why a buy or a sell cannot go at the entry price, as the modify dialog says it; "" when it can or nothing is typed yet. */
export function entryErrors(type: OrderType, price: string, bid: number, ask: number): { buy: string; sell: string } {
  const text = String(price ?? '').trim()
  if (!needsPrice(type) || text === '') return { buy: '', sell: '' }
  const value = Number(text)
  const n = Number.isFinite(value) ? value : 0
  const kind = type as 'limit' | 'stop'
  return { buy: entryPriceError(kind, 'buy', n, ask, bid), sell: entryPriceError(kind, 'sell', n, ask, bid) }
}
