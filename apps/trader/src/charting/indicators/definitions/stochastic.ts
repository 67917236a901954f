import type { IChartApi, ISeriesApi } from 'lightweight-charts'
import { Activity as icon } from 'lucide-vue-next'
import { barValue, highOf, lowOf, type Calculator, type SourceBar } from '../calculators'
import { lineOptions, newPane, period, run, text, tie, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, numberField } from '../definition'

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

export function applyStochastic(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  const calc = stochasticCalc(period(options.kPeriod, 14), period(options.dPeriod, 3))
  const [k, d] = run('Stochastic', source, chart, calc, [
    { kind: 'line', options: lineOptions(text(options.colorK, '#2196F3'), 2) },
    { kind: 'line', options: lineOptions(text(options.colorD, '#FF6D00'), 2) },
  ], options.paneIndex ?? newPane(chart))
  k.priceScale().applyOptions({ scaleMargins: { top: 0.1, bottom: 0.1 } })
  return tie({ k: k as ISeriesApi<'Line'>, d: d as ISeriesApi<'Line'> }, k)
}

export const stochasticIndicator = defineIndicator({
  id: 'stochastic',
  name: 'Stochastic',
  description: 'Stochastic Oscillator',
  category: 'momentum',
  apiFunction: 'applyStochastic',
  icon,
  preset: { list: 'panel', id: 'stochastic', name: 'Stochastic', description: 'Oscilador Estocástico (Overlay)' },
  fields: [numberField('kPeriod', 'K Period', 14, 1, 50), numberField('dPeriod', 'D Period', 3, 1, 50)],
  pane: true,
  apply: ({ source, chart }, options) => applyStochastic(source, chart, { ...options, overlay: true }),
})
