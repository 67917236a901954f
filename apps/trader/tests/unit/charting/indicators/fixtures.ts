import type { SourceBar } from '@/charting/indicators/calculators'

// A fixed, reproducible walk: the same 120 bars on every run.
function walk(count: number, seed: number): { bars: SourceBar[]; volumes: number[] } {
  let s = seed
  const next = () => {
    s = (s * 1103515245 + 12345) % 2147483648
    return s / 2147483648
  }
  const bars: SourceBar[] = []
  const volumes: number[] = []
  let close = 1.1
  for (let i = 0; i < count; i++) {
    const open = close
    close = open + (next() - 0.5) * 0.004
    const high = Math.max(open, close) + next() * 0.0015
    const low = Math.min(open, close) - next() * 0.0015
    bars.push({ time: 1_700_000_000 + i * 60, open, high, low, close })
    volumes.push(Math.round(10 + next() * 90))
  }
  return { bars, volumes }
}

export const FIXTURE = walk(120, 42)
export const BARS = FIXTURE.bars
export const CLOSES = BARS.map((b) => b.close!)
export const HIGHS = BARS.map((b) => b.high!)
export const LOWS = BARS.map((b) => b.low!)
