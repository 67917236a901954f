import { SpreadCalculator } from './SpreadCalculator'
import type { AccountSpread, MarketPrice, TickMessage } from './types'

const num = (v: unknown, fallback: number) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) ? n : fallback
}

/**
 * The effective record of one tick: the liquidity provider's bid and ask
 * widened by the account's spread (points x pip, split by the bid share), or
 * the mid price widened by the tick's and the account's points together when
 * the tick has no usable bid and ask.
 */
export function effectivePrice(
  code: string,
  tick: TickMessage,
  spread: AccountSpread | undefined,
  previousCurrent: number | undefined,
): MarketPrice {
  const bid = num(tick.bid, 0)
  const ask = num(tick.ask, 0)
  const mid = num(tick.mid, num(tick.p, 0))
  const T = num(tick.spread, 0)
  const D = num(tick.spreadBalance, 0.5)
  const S = num(spread?.spread_real_points, 0)
  const N = num(spread?.spread_balance, 0.5)
  const pip = SpreadCalculator.getPipValue(code)
  const E = T + S
  const B = S > 0 ? N : D

  let bidLP: number, askLP: number, effBid: number, effAsk: number
  let spreadRaw: number, spreadPoints: number, spreadBalance: number, executionSpread: number
  if (bid > 0 && ask > 0) {
    bidLP = bid
    askLP = ask
    if (S > 0) {
      effBid = bid - S * pip * N
      effAsk = ask + S * pip * (1 - N)
      spreadRaw = ask - bid + S * pip
      spreadPoints = E
      spreadBalance = N
      executionSpread = E
    } else {
      effBid = bid
      effAsk = ask
      spreadRaw = ask - bid
      spreadPoints = T
      spreadBalance = D
      executionSpread = T
    }
  } else {
    bidLP = askLP = mid
    if (E > 0) {
      effBid = mid - E * pip * B
      effAsk = mid + E * pip * (1 - B)
      spreadRaw = E * pip
      spreadPoints = E
      spreadBalance = B
      executionSpread = E
    } else {
      effBid = effAsk = mid
      spreadRaw = 0
      spreadPoints = 0
      spreadBalance = 0.5
      executionSpread = 0
    }
  }
  const current = (effBid + effAsk) / 2
  const previous = previousCurrent ?? current
  const change = current - previous
  return {
    bidLP, askLP, bid: effBid, ask: effAsk,
    spreadRaw, spreadPoints, spreadBalance, executionSpread,
    current, previous, change,
    changePercent: previous === 0 ? 0 : (change / previous) * 100,
    volume: num(tick.v, 0),
    timestamp: num(tick.ts, Date.now()),
  }
}

/** Shared by the store and the chart composable: "-" for nothing, else fixed decimals. */
export function formatPrice(value: number | null | undefined, decimals = 2): string {
  if (value === null || value === undefined || Number.isNaN(value)) return '-'
  return Number(value).toFixed(decimals)
}

export function formatChange(value: number | null | undefined, decimals = 2): string {
  const text = formatPrice(value, decimals)
  return text !== '-' && (value as number) >= 0 ? `+${text}` : text
}

export function formatChangePercent(value: number | null | undefined, decimals = 2): string {
  const text = formatChange(value, decimals)
  return text === '-' ? text : `${text}%`
}
