import type { OhlcBar, RawCandle } from './types'

/** Most candles a key keeps when paging back. */
export const HISTORY_CAP = 20_000
/** Live appends beyond this drop the oldest candle. */
export const LIVE_CAP = 500

const num = (v: unknown) => (typeof v === 'number' ? v : Number(v ?? 0))

function timeOf(raw: unknown): number {
  if (typeof raw === 'number' && Number.isFinite(raw)) return raw
  if (typeof raw === 'string' && raw.trim() !== '') {
    const asNumber = Number(raw)
    if (Number.isFinite(asNumber)) return asNumber
    const parsed = Date.parse(raw)
    if (Number.isFinite(parsed)) return parsed
  }
  return Date.now()
}

/** A snapshot candle as a closed bar; lower-case fields win over upper-case ones. */
export function normalizeCandle(raw: RawCandle): OhlcBar {
  return {
    ts: timeOf(raw.timestamp ?? raw.Timestamp),
    o: num(raw.open ?? raw.Open),
    h: num(raw.high ?? raw.High),
    l: num(raw.low ?? raw.Low),
    c: num(raw.close ?? raw.Close),
    v: num(raw.volume ?? raw.Volume),
    ver: 1,
  }
}

/** A pushed bar with every decimal as a number. */
export function normalizeBar(raw: Record<string, unknown>): OhlcBar {
  const bar: OhlcBar = { ts: num(raw.ts), o: num(raw.o), h: num(raw.h), l: num(raw.l), c: num(raw.c), v: num(raw.v) }
  if (raw.ver !== undefined) bar.ver = num(raw.ver)
  return bar
}

/**
 * Puts a closed bar into the list: replaces the one with its time, else appends (oldest dropped beyond the cap).
 * Returns whether the oldest candle was dropped.
 */
export function placeClosedBar(list: OhlcBar[], bar: OhlcBar): boolean {
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].ts === bar.ts) {
      list[i] = bar
      return false
    }
    if (list[i].ts < bar.ts) break
  }
  list.push(bar)
  if (list.length <= LIVE_CAP) return false
  list.shift()
  return true
}

/** Older candles in front of the held ones, keeping only the newest `HISTORY_CAP`. */
export function prependHistory(older: OhlcBar[], held: OhlcBar[]): OhlcBar[] {
  const merged = older.concat(held)
  return merged.length > HISTORY_CAP ? merged.slice(merged.length - HISTORY_CAP) : merged
}
