import type { IChartApi, ISeriesApi } from 'lightweight-charts'
import { ChartNoAxesColumn as icon } from 'lucide-vue-next'
import { volumeKey, type Calculator, type SourceBar, type VolumeTable } from '../calculators'
import { newPane, run, setVolumeIndicatorData, text, volumeTableOf, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { colourField, defineIndicator, volumeRecords } from '../definition'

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

export function applyVolume(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  const up = text(options.colorUp, '#26a69a')
  const down = text(options.colorDown, '#ef5350')
  const [histogram] = run('Volume', source, chart, volumeCalc(volumeTableOf(source)), [
    {
      kind: 'histogram',
      options: { priceFormat: { type: 'volume' }, priceScaleId: '', priceLineVisible: false },
      point: (time, value, bar) => ({ time, value, color: volumeRises(bar) ? up : down }),
    },
  ], options.paneIndex ?? newPane(chart))
  histogram.priceScale().applyOptions({ scaleMargins: { top: 0.8, bottom: 0 } })
  return histogram as ISeriesApi<'Histogram'>
}

export const volumeIndicator = defineIndicator({
  id: 'volume',
  name: 'Volume',
  description: 'Trading volume histogram',
  chipDescription: 'Trading Volume',
  category: 'volume',
  apiFunction: 'applyVolume',
  icon,
  preset: { list: 'panel', id: 'volume', name: 'Volume', description: 'Volumen de Trading (Overlay)' },
  fields: [colourField('colorUp', 'Up Color', '#26a69a'), colourField('colorDown', 'Down Color', '#ef5350')],
  pane: true,
  apply: ({ source, chart, candles }, options) => {
    setVolumeIndicatorData(source, volumeRecords(candles()))
    return applyVolume(source, chart, options)
  },
})
