// Indicator arithmetic as steps over the bars: the state after bar i-1 and
// bar i give the state after bar i and bar i's values. A whole series is the
// steps in order; a forming bar is one step from the state before it, so its
// values are the ones a whole recomputation would give.

import type { VisibleBar } from '../overlays'

/** A bar of the source series as the indicators read it, the overlays' bar. */
export type SourceBar = VisibleBar

/** The figure an indicator takes from a bar. */
export const barValue = (b: SourceBar): number => b.close ?? b.value ?? 0
export const highOf = (b: SourceBar) => b.high ?? barValue(b)
export const lowOf = (b: SourceBar) => b.low ?? barValue(b)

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

export interface EmaState {
  count: number
  sum: number
  ema: number
}
export const EMA0: EmaState = { count: 0, sum: 0, ema: NaN }

/** Seeded with the mean of the first n values, then smoothed with 2 / (n + 1). */
export function emaStep(s: EmaState, v: number, n: number): EmaState {
  const count = s.count + 1
  if (count < n) return { count, sum: s.sum + v, ema: NaN }
  if (count === n) return { count, sum: s.sum + v, ema: (s.sum + v) / n }
  return { count, sum: s.sum, ema: (v - s.ema) * (2 / (n + 1)) + s.ema }
}

/** Bar time to volume, keyed by the time written as a decimal number. */
export type VolumeTable = Map<string, number>
export const volumeKey = (time: unknown) => String(time)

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
