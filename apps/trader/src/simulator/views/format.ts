import { numberOf } from '../events'

export const money = (v: unknown) => `$${numberOf(v).toFixed(2)}`
export const price5 = (v: unknown) => numberOf(v).toFixed(5)
export const pct = (v: unknown, digits = 2) => `${numberOf(v).toFixed(digits)}%`

/** Colour class of a margin level: none at 0, red below 100, orange below 200, else green. */
export function marginLevelClass(level: unknown): string {
  const n = numberOf(level)
  if (n === 0) return ''
  return n < 100 ? 'font-bold text-red-600' : n < 200 ? 'text-orange-500' : 'text-green-600'
}

export const signClass = (v: number) => (v > 0 ? 'text-green-600' : v < 0 ? 'text-red-600' : '')

export const TIMEFRAME_MS: Record<string, number> = {
  M1: 60_000,
  M5: 300_000,
  M15: 900_000,
  H1: 3_600_000,
  H4: 14_400_000,
  D1: 86_400_000,
}

/** Start of the bar of a timeframe holding `ms`. */
export function barStart(ms: number, timeframe: string): number {
  const len = TIMEFRAME_MS[timeframe] ?? 60_000
  return Math.floor(ms / len) * len
}
