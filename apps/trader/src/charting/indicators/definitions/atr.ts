import type { IChartApi } from 'lightweight-charts'
import { Sigma as icon } from 'lucide-vue-next'
import { barValue, highOf, lowOf, type Calculator } from '../calculators'
import { newPane, period, runLine, sourcePriceFormat, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, lineFields } from '../definition'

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

export function applyATR(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  return runLine('ATR', source, chart, atrCalc(period(options.period, 14)), options, '#FF9800', newPane(chart), { priceFormat: sourcePriceFormat(source) })
}

export const atrIndicator = defineIndicator({
  id: 'atr',
  name: 'ATR',
  description: 'Average True Range',
  category: 'volatility',
  apiFunction: 'applyATR',
  icon,
  preset: { list: 'panel', id: 'atr', name: 'ATR (14)', description: 'Rango Verdadero Promedio (Overlay)' },
  fields: lineFields(14, '#00BCD4'),
  pane: true,
  apply: ({ source, chart }, options) => applyATR(source, chart, { ...options, overlay: true }),
})
