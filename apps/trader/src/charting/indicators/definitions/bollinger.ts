import type { IChartApi, ISeriesApi } from 'lightweight-charts'
import { Waves as icon } from 'lucide-vue-next'
import { barValue, type Calculator, type SourceBar } from '../calculators'
import { lineOptions, num, period, run, sourcePriceFormat, text, tie, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, numberField } from '../definition'

function windowMean(bars: readonly SourceBar[], i: number, n: number): number {
  let sum = 0
  for (let j = i - n + 1; j <= i; j++) sum += barValue(bars[j])
  return sum / n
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

export function applyBollingerBands(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  const calc = bollingerCalc(period(options.period, 20), num(options.stdDev, 2))
  const format = { priceFormat: sourcePriceFormat(source) }
  const [upper, middle, lower] = run('Bollinger Bands', source, chart, calc, [
    { kind: 'line', options: lineOptions(text(options.colorUpper, '#3F51B5'), 1, format) },
    { kind: 'line', options: lineOptions(text(options.colorMiddle, '#2196F3'), 2, format) },
    { kind: 'line', options: lineOptions(text(options.colorLower, '#3F51B5'), 1, format) },
  ], options.paneIndex ?? 0) as ISeriesApi<'Line'>[]
  return tie({ upper, middle, lower }, upper)
}

export const bollingerIndicator = defineIndicator({
  id: 'bollinger',
  name: 'Bollinger Bands',
  description: 'Volatility bands around moving average',
  chipDescription: 'Volatility bands',
  category: 'trend',
  apiFunction: 'applyBollingerBands',
  icon,
  preset: { list: 'overlay', id: 'bollinger', name: 'Bollinger Bands', description: 'Bandas de Bollinger' },
  fields: [numberField('period', 'Period', 20, 1, 200), numberField('stdDev', 'Standard Deviation', 2, 1, 5, { step: 0.1 })],
  apply: ({ source, chart }, options) => applyBollingerBands(source, chart, options),
})
