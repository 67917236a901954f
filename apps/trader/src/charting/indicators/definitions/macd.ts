import type { IChartApi, ISeriesApi } from 'lightweight-charts'
import { ChartColumnIncreasing as icon } from 'lucide-vue-next'
import { EMA0, barValue, emaStep, type Calculator, type EmaState } from '../calculators'
import { lineOptions, newPane, period, run, sourcePriceFormat, text, tie, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, numberField } from '../definition'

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

const MACD_UP = '#26a69a'
const MACD_DOWN = '#ef5350'

export function applyMACD(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  const calc = macdCalc(period(options.fastPeriod, 12), period(options.slowPeriod, 26), period(options.signalPeriod, 9))
  const [macd, signal, histogram] = run('MACD', source, chart, calc, [
    { kind: 'line', options: lineOptions(text(options.colorMACD, '#2196F3'), 2, { priceFormat: sourcePriceFormat(source) }) },
    { kind: 'line', options: lineOptions(text(options.colorSignal, '#FF6D00'), 2, { priceFormat: sourcePriceFormat(source) }) },
    {
      kind: 'histogram',
      options: { color: text(options.colorHistogram, '#26a69a'), priceLineVisible: false, priceFormat: sourcePriceFormat(source) },
      point: (time, value) => ({ time, value, color: value >= 0 ? MACD_UP : MACD_DOWN }),
    },
  ], options.paneIndex ?? newPane(chart))
  return tie({ macd: macd as ISeriesApi<'Line'>, signal: signal as ISeriesApi<'Line'>, histogram: histogram as ISeriesApi<'Histogram'> }, macd)
}

export const macdIndicator = defineIndicator({
  id: 'macd',
  name: 'MACD',
  description: 'Moving Average Convergence Divergence',
  category: 'momentum',
  apiFunction: 'applyMACD',
  icon,
  preset: { list: 'panel', id: 'macd', name: 'MACD', description: 'Convergencia/Divergencia (Overlay)' },
  fields: [numberField('fastPeriod', 'Fast Period', 12, 1, 50), numberField('slowPeriod', 'Slow Period', 26, 1, 100), numberField('signalPeriod', 'Signal Period', 9, 1, 50)],
  pane: true,
  apply: ({ source, chart }, options) => applyMACD(source, chart, { ...options, overlay: true }),
})
