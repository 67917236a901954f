import type { IChartApi } from 'lightweight-charts'
import { TrendingUp as icon } from 'lucide-vue-next'
import { barValue, type Calculator } from '../calculators'
import { period, runLine, sourcePriceFormat, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, lineFields } from '../definition'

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

export function applyWMA(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  return runLine('WMA', source, chart, wmaCalc(period(options.period, 20)), options, '#4CAF50', 0, { priceFormat: sourcePriceFormat(source) })
}

export const wmaIndicator = defineIndicator({
  id: 'wma',
  name: 'WMA',
  description: 'Weighted Moving Average',
  category: 'trend',
  apiFunction: 'applyWMA',
  icon,
  preset: { list: 'overlay', id: 'wma20', name: 'WMA (20)', description: 'Media Móvil Ponderada' },
  fields: lineFields(20, '#9C27B0'),
  apply: ({ source, chart }, options) => applyWMA(source, chart, options),
})
