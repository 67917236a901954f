// Indicator arithmetic as steps over the bars: the state after bar i-1 and
// bar i give the state after bar i and bar i's values. A whole series is the
// steps in order; a forming bar is one step from the state before it, so its
// values are the ones a whole recomputation would give.

export interface SourceBar {
  time: unknown
  open?: number
  high?: number
  low?: number
  close?: number
  value?: number
}

/** The figure an indicator takes from a bar. */
export const barValue = (b: SourceBar): number => b.close ?? b.value ?? 0
const highOf = (b: SourceBar) => b.high ?? barValue(b)
const lowOf = (b: SourceBar) => b.low ?? barValue(b)

export interface Calculator<S> {
  /** Series it feeds, in order. */
  outputs: number
  /** Fewer bars give nothing. */
  minBars: number
  /** Extra condition for any output (a volume table with entries). */
  ready?: () => boolean
  init(): S
  /** Fills `out` (NaN for no point) with bar i's values and returns the state after bar i; never changes `state`. */
  step(state: S, bars: readonly SourceBar[], i: number, out: number[]): S
}

// ---- building blocks

interface EmaState {
  count: number
  sum: number
  ema: number
}
const EMA0: EmaState = { count: 0, sum: 0, ema: NaN }

/** Seeded with the mean of the first n values, then smoothed with 2 / (n + 1). */
function emaStep(s: EmaState, v: number, n: number): EmaState {
  const count = s.count + 1
  if (count < n) return { count, sum: s.sum + v, ema: NaN }
  if (count === n) return { count, sum: s.sum + v, ema: (s.sum + v) / n }
  return { count, sum: s.sum, ema: (v - s.ema) * (2 / (n + 1)) + s.ema }
}

function windowMean(bars: readonly SourceBar[], i: number, n: number): number {
  let sum = 0
  for (let j = i - n + 1; j <= i; j++) sum += barValue(bars[j])
  return sum / n
}

// ---- the ten

export function smaCalc(n: number): Calculator<{ sum: number }> {
  return {
    outputs: 1,
    minBars: n,
    init: () => ({ sum: 0 }),
    step(s, bars, i, out) {
      const sum = s.sum + barValue(bars[i]) - (i >= n ? barValue(bars[i - n]) : 0)
      out[0] = i >= n - 1 ? sum / n : NaN
      return { sum }
    },
  }
}

export function emaCalc(n: number): Calculator<EmaState> {
  return {
    outputs: 1,
    minBars: n,
    init: () => EMA0,
    step(s, bars, i, out) {
      const next = emaStep(s, barValue(bars[i]), n)
      out[0] = next.ema
      return next
    },
  }
}

export function wmaCalc(n: number): Calculator<null> {
  const weights = (n * (n + 1)) / 2
  return {
    outputs: 1,
    minBars: n,
    init: () => null,
    step(s, bars, i, out) {
      if (i < n - 1) {
        out[0] = NaN
        return s
      }
      let sum = 0
      for (let w = 1; w <= n; w++) sum += barValue(bars[i - n + w]) * w
      out[0] = sum / weights
      return s
    },
  }
}

/** Outputs upper, middle, lower; the deviation is the population one (divided by n). */
export function bollingerCalc(n: number, factor: number): Calculator<null> {
  return {
    outputs: 3,
    minBars: n,
    init: () => null,
    step(s, bars, i, out) {
      if (i < n - 1) {
        out[0] = out[1] = out[2] = NaN
        return s
      }
      const mean = windowMean(bars, i, n)
      let sq = 0
      for (let j = i - n + 1; j <= i; j++) sq += (barValue(bars[j]) - mean) ** 2
      const sd = Math.sqrt(sq / n)
      out[0] = mean + factor * sd
      out[1] = mean
      out[2] = mean - factor * sd
      return s
    },
  }
}

interface RsiState {
  gain: number
  loss: number
}

export function rsiCalc(n: number): Calculator<RsiState> {
  const rsi = (g: number, l: number) => (l === 0 ? 100 : 100 - 100 / (1 + g / l))
  return {
    outputs: 1,
    minBars: n + 1,
    init: () => ({ gain: 0, loss: 0 }),
    step(s, bars, i, out) {
      out[0] = NaN
      if (i === 0) return s
      const change = barValue(bars[i]) - barValue(bars[i - 1])
      const up = Math.max(change, 0)
      const down = Math.max(-change, 0)
      // Until bar n the state holds sums, from bar n on the smoothed averages.
      if (i < n) return { gain: s.gain + up, loss: s.loss + down }
      const next = i === n
        ? { gain: (s.gain + up) / n, loss: (s.loss + down) / n }
        : { gain: (s.gain * (n - 1) + up) / n, loss: (s.loss * (n - 1) + down) / n }
      out[0] = rsi(next.gain, next.loss)
      return next
    },
  }
}

interface MacdState {
  fast: EmaState
  slow: EmaState
  signal: EmaState
}

/** Outputs MACD, signal, histogram, all from the signal's first bar on. */
export function macdCalc(fast: number, slow: number, signal: number): Calculator<MacdState> {
  return {
    outputs: 3,
    minBars: slow + signal,
    init: () => ({ fast: EMA0, slow: EMA0, signal: EMA0 }),
    step(s, bars, i, out) {
      const v = barValue(bars[i])
      const next: MacdState = { fast: emaStep(s.fast, v, fast), slow: emaStep(s.slow, v, slow), signal: s.signal }
      out[0] = out[1] = out[2] = NaN
      if (next.slow.count < slow || next.fast.count < fast) return next
      const macd = next.fast.ema - next.slow.ema
      next.signal = emaStep(s.signal, macd, signal)
      if (next.signal.count >= signal) {
        out[0] = macd
        out[1] = next.signal.ema
        out[2] = macd - next.signal.ema
      }
      return next
    },
  }
}

// A window with no range (highest = lowest) has no position in it; it reads as the middle.
const FLAT_K = 50

function stochasticK(bars: readonly SourceBar[], i: number, p: number): number {
  let hi = -Infinity
  let lo = Infinity
  for (let j = i - p + 1; j <= i; j++) {
    hi = Math.max(hi, highOf(bars[j]))
    lo = Math.min(lo, lowOf(bars[j]))
  }
  return hi === lo ? FLAT_K : ((barValue(bars[i]) - lo) / (hi - lo)) * 100
}

/** Outputs %K and %D. */
export function stochasticCalc(p: number, q: number): Calculator<null> {
  return {
    outputs: 2,
    minBars: p,
    init: () => null,
    step(s, bars, i, out) {
      out[0] = out[1] = NaN
      if (i < p - 1) return s
      out[0] = stochasticK(bars, i, p)
      if (i >= p - 2 + q) {
        let sum = out[0]
        for (let j = i - q + 1; j < i; j++) sum += stochasticK(bars, j, p)
        out[1] = sum / q
      }
      return s
    },
  }
}

interface AtrState {
  sum: number
  atr: number
}

export function atrCalc(n: number): Calculator<AtrState> {
  return {
    outputs: 1,
    minBars: n + 1,
    init: () => ({ sum: 0, atr: NaN }),
    step(s, bars, i, out) {
      out[0] = NaN
      if (i === 0) return s
      const b = bars[i]
      const prevClose = barValue(bars[i - 1])
      const tr = Math.max(highOf(b) - lowOf(b), Math.abs(highOf(b) - prevClose), Math.abs(lowOf(b) - prevClose))
      if (i < n) return { sum: s.sum + tr, atr: NaN }
      const atr = i === n ? (s.sum + tr) / n : (s.atr * (n - 1) + tr) / n
      out[0] = atr
      return { sum: s.sum, atr }
    },
  }
}

/** Bar time to volume, keyed by the time written as a decimal number. */
export type VolumeTable = Map<string, number>
export const volumeKey = (time: unknown) => String(time)

/** Output: the bar's volume; bars without an entry, an open or a close get none. */
export function volumeCalc(table: VolumeTable): Calculator<null> {
  return {
    outputs: 1,
    minBars: 1,
    ready: () => table.size > 0,
    init: () => null,
    step(s, bars, i, out) {
      const b = bars[i]
      const v = table.get(volumeKey(b.time))
      out[0] = v !== undefined && b.open !== undefined && b.close !== undefined ? v : NaN
      return s
    },
  }
}

/** Whether a volume bar rises (its own close against its own open). */
export const volumeRises = (b: SourceBar) => (b.close ?? 0) >= (b.open ?? 0)

export function obvCalc(table: VolumeTable): Calculator<{ total: number }> {
  return {
    outputs: 1,
    minBars: 2,
    ready: () => table.size > 0,
    init: () => ({ total: 0 }),
    step(s, bars, i, out) {
      if (i === 0) {
        out[0] = 0
        return s
      }
      const v = table.get(volumeKey(bars[i].time))
      if (v === undefined) {
        out[0] = NaN
        return s
      }
      const change = barValue(bars[i]) - barValue(bars[i - 1])
      const total = change > 0 ? s.total + v : change < 0 ? s.total - v : s.total
      out[0] = total
      return { total }
    },
  }
}

// ---- running a calculator

/** Every output's values over all bars (NaN where there is no point). */
export function computeAll<S>(calc: Calculator<S>, bars: readonly SourceBar[]): number[][] {
  const runner = new IncrementalRunner(calc)
  return runner.full(bars)
}

/**
 * `values`: the last bar's; `completed`: on an appended bar, the values of the
 * bar before it, which is complete now.
 */
export type LastResult = { kind: 'full' } | { kind: 'none' } | { kind: 'last'; values: number[]; completed: number[] | null }

/**
 * Keeps the state before the last bar, so a change of the last bar, or one
 * appended bar, costs one step instead of a whole recomputation.
 */
export class IncrementalRunner<S> {
  private base: S
  private count = 0
  private ready = false
  private readonly out: number[]
  private readonly done: number[]

  constructor(private readonly calc: Calculator<S>) {
    this.base = calc.init()
    this.out = new Array<number>(calc.outputs).fill(NaN)
    this.done = new Array<number>(calc.outputs).fill(NaN)
  }

  private isReady(bars: readonly SourceBar[]): boolean {
    return bars.length >= this.calc.minBars && (this.calc.ready?.() ?? true)
  }

  full(bars: readonly SourceBar[]): number[][] {
    const n = bars.length
    const series = Array.from({ length: this.calc.outputs }, () => new Array<number>(n).fill(NaN))
    this.count = n
    this.ready = this.isReady(bars)
    this.base = this.calc.init()
    if (!this.ready) return series
    let state = this.base
    for (let i = 0; i < n; i++) {
      if (i === n - 1) this.base = state
      state = this.calc.step(state, bars, i, this.out)
      for (let k = 0; k < this.out.length; k++) series[k][i] = this.out[k]
    }
    return series
  }

  /** The last bar changed (`appended` false) or one bar was appended. */
  last(bars: readonly SourceBar[], appended: boolean): LastResult {
    const ready = this.isReady(bars)
    if (ready !== this.ready || bars.length !== this.count + (appended ? 1 : 0)) return { kind: 'full' }
    if (!ready) {
      this.count = bars.length
      return { kind: 'none' }
    }
    const n = bars.length
    if (appended) {
      // The bar that was last is complete now: fold it into the base.
      this.base = this.calc.step(this.base, bars, n - 2, this.done)
      this.count = n
    }
    this.calc.step(this.base, bars, n - 1, this.out)
    return { kind: 'last', values: this.out, completed: appended ? this.done : null }
  }
}
