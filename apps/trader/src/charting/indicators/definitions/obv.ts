import type { IChartApi } from 'lightweight-charts'
import { AudioLines as icon } from 'lucide-vue-next'
import { barValue, volumeKey, type Calculator, type VolumeTable } from '../calculators'
import { newPane, obvTableOf, runLine, setObvIndicatorData, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { colourField, defineIndicator, numberField, volumeRecords } from '../definition'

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

export function applyOBV(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  return runLine('OBV', source, chart, obvCalc(obvTableOf(source)), options, '#2196F3', newPane(chart))
}

export const obvIndicator = defineIndicator({
  id: 'obv',
  name: 'OBV',
  description: 'On-Balance Volume',
  category: 'volume',
  apiFunction: 'applyOBV',
  icon,
  preset: { list: 'panel', id: 'obv', name: 'OBV', description: 'On-Balance Volume (Overlay)' },
  fields: [colourField('color', 'Color', '#673AB7'), numberField('lineWidth', 'Line Width', 2, 1, 5)],
  pane: true,
  apply: ({ source, chart, candles }, options) => {
    setObvIndicatorData(source, volumeRecords(candles()))
    return applyOBV(source, chart, options)
  },
})
