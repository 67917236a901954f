import type { IChartApi } from 'lightweight-charts'
import { ChartLine as icon } from 'lucide-vue-next'
import { barValue, type Calculator } from '../calculators'
import { period, runLine, sourcePriceFormat, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, lineFields } from '../definition'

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

export function applySMA(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  return runLine('SMA', source, chart, smaCalc(period(options.period, 20)), options, '#2196F3', 0, { priceFormat: sourcePriceFormat(source) })
}

export const smaIndicator = defineIndicator({
  id: 'sma',
  name: 'SMA',
  description: 'Simple Moving Average',
  category: 'trend',
  apiFunction: 'applySMA',
  icon,
  preset: { list: 'overlay', id: 'sma20', name: 'SMA (20)', description: 'Media Móvil Simple' },
  fields: lineFields(20, '#2196F3'),
  apply: ({ source, chart }, options) => applySMA(source, chart, options),
})
