import type { IChartApi } from 'lightweight-charts'
import { Spline as icon } from 'lucide-vue-next'
import { EMA0, barValue, emaStep, type Calculator, type EmaState } from '../calculators'
import { period, runLine, sourcePriceFormat, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, lineFields } from '../definition'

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

export function applyEMA(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  return runLine('EMA', source, chart, emaCalc(period(options.period, 12)), options, '#FF9800', 0, { priceFormat: sourcePriceFormat(source) })
}

export const emaIndicator = defineIndicator({
  id: 'ema',
  name: 'EMA',
  description: 'Exponential Moving Average',
  category: 'trend',
  apiFunction: 'applyEMA',
  icon,
  preset: { list: 'overlay', id: 'ema12', name: 'EMA (12)', description: 'Media Móvil Exponencial' },
  fields: lineFields(12, '#4CAF50'),
  apply: ({ source, chart }, options) => applyEMA(source, chart, options),
})
