import type { OhlcBar } from '@/trading'
import { pickNumber, type SimulatorEvent } from '../events'
import { barStart } from './format'

const timeOf = (e: SimulatorEvent) => new Date(e.time_sim).getTime()

/** A "bar.close" event as a closed candle at its bar's start. */
export function barOf(e: SimulatorEvent, timeframe: string): OhlcBar | null {
  const ts = timeOf(e)
  if (!Number.isFinite(ts)) return null
  const d = e.data
  return { ts: barStart(ts, timeframe), o: pickNumber(d, 'open'), h: pickNumber(d, 'high'), l: pickNumber(d, 'low'), c: pickNumber(d, 'close'), v: pickNumber(d, 'volume'), ver: 1 }
}

/**
 * The session chart's candles, fed events in order of arrival: closed bars
 * and the forming bar built from ticks, both at their bar's start, so a tick
 * and the close of its bar land on one candle.
 */
export class ChartFeed {
  readonly candles: OhlcBar[] = []
  forming: OhlcBar | null = null

  constructor(private readonly timeframe: string) {}

  /** What the event changed: a closed bar, the forming bar, or nothing. */
  push(e: SimulatorEvent): 'bar' | 'forming' | null {
    if (e.event_type === 'bar.close') {
      const bar = barOf(e, this.timeframe)
      if (!bar) return null
      const last = this.candles[this.candles.length - 1]
      if (last && bar.ts < last.ts) return null
      if (last && bar.ts === last.ts) this.candles[this.candles.length - 1] = bar
      else this.candles.push(bar)
      if (this.forming && this.forming.ts <= bar.ts) this.forming = null
      return 'bar'
    }
    if (e.event_type === 'tick') {
      const ts = timeOf(e)
      if (!Number.isFinite(ts)) return null
      const start = barStart(ts, this.timeframe)
      const last = this.candles[this.candles.length - 1]
      if (last && start < last.ts) return null
      const price = pickNumber(e.data, 'bid')
      if (!this.forming || this.forming.ts !== start) {
        this.forming = { ts: start, o: price, h: price, l: price, c: price, v: 0, ver: 0 }
      } else {
        this.forming = { ...this.forming, h: Math.max(this.forming.h, price), l: Math.min(this.forming.l, price), c: price }
      }
      return 'forming'
    }
    return null
  }
}
