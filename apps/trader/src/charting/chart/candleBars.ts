import type { CandlestickData, UTCTimestamp } from 'lightweight-charts'

/** What a candle of the trading server carries for a bar; `ts` in epoch milliseconds. */
export interface CandleLike {
  ts: number
  o: number
  h: number
  l: number
  c: number
}

/** Charts work in seconds; the server's candles carry milliseconds. Volume is not part of the bar. */
export function candleToBar(candle: CandleLike): CandlestickData<UTCTimestamp> {
  return { time: (candle.ts / 1000) as UTCTimestamp, open: candle.o, high: candle.h, low: candle.l, close: candle.c }
}

const TIMEFRAME_MS: Record<string, number> = {
  '1m': 60_000,
  '5m': 300_000,
  '15m': 900_000,
  '30m': 1_800_000,
  '1h': 3_600_000,
  '4h': 14_400_000,
  '1d': 86_400_000,
  '1w': 604_800_000,
}

/** The length of one candle of a timeframe; an unknown id counts as one minute. */
export function timeframeMs(timeframe: string): number {
  return TIMEFRAME_MS[timeframe] ?? 60_000
}

const two = (n: number) => String(n).padStart(2, '0')

/** Time left in the forming candle as "mm:ss" (minutes may pass 99), "00:00" once it is over. */
export function countdownText(formingTs: number | null | undefined, timeframe: string, now: number): string {
  if (formingTs === null || formingTs === undefined) return '--:--'
  const remaining = formingTs + timeframeMs(timeframe) - now
  if (remaining <= 0) return '00:00'
  return `${two(Math.floor(remaining / 60_000))}:${two(Math.floor((remaining % 60_000) / 1000))}`
}

/** The countdown line's title: the close in the symbol's digits, then the time left. */
export function countdownTitle(price: number, digits: number, text: string): string {
  return `${priceFormat(digits).format(price)} | ${text}`
}

// One formatter per digit count: toLocaleString builds a new one at every tick.
const priceFormats = new Map<number, Intl.NumberFormat>()

function priceFormat(digits: number): Intl.NumberFormat {
  const d = Math.max(0, Math.min(20, Math.trunc(digits)))
  let f = priceFormats.get(d)
  if (!f) priceFormats.set(d, (f = new Intl.NumberFormat('en-US', { minimumFractionDigits: d, maximumFractionDigits: d })))
  return f
}

/**
 * The closed bars to put on the chart one by one after the held list changed
 * in place (bars closed onto its end, the newest one corrected), oldest first;
 * null where only the whole list can show the change: a new list (a snapshot,
 * older history) or a closed bar older than the newest bar the chart shows.
 * `chartLast` is the chart's newest bar time in seconds.
 */
export function closedBarsToUpdate<T extends CandleLike>(
  closed: readonly T[],
  shown: readonly T[] | null,
  shownLast: T | undefined,
  chartLast: number | null,
): T[] | null {
  if (closed !== shown) return null
  const after = shownLast?.ts ?? -Infinity
  const out: T[] = []
  for (let i = closed.length - 1; i >= 0; i--) {
    const bar = closed[i]
    if (bar.ts < after) break
    if (bar.ts === after) {
      if (bar !== shownLast) out.push(bar)
      break
    }
    out.push(bar)
  }
  out.reverse()
  if (out.length > 0 && chartLast !== null && out[0].ts / 1000 < chartLast) return null
  return out
}
