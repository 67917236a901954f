import type { SimulatorOrderRequest } from '../sessions'

/** The order body: the fields' texts, protective prices only when above 0. */
export function orderBody(side: 'buy' | 'sell', fields: { type: string; volume: string; sl: string; tp: string }): SimulatorOrderRequest {
  const body: SimulatorOrderRequest = { type: fields.type as SimulatorOrderRequest['type'], side, volume: String(fields.volume) }
  if (Number(fields.sl) > 0) body.sl = String(fields.sl)
  if (Number(fields.tp) > 0) body.tp = String(fields.tp)
  return body
}
