import type { IChartApi } from 'lightweight-charts'
import { Gauge as icon } from 'lucide-vue-next'
import { barValue, type Calculator } from '../calculators'
import { newPane, period, runLine, type CommonIndicatorOptions, type SourceSeries } from '../apply'
import { defineIndicator, lineFields } from '../definition'

interface RsiState {
  gain: number
  loss: number
}

export function rsiCalc(n: number): Calculator<RsiState> {
  const rsi = (g: number, l: number) => (l === 0 ? 100 : 100 - 100 / (1 + g / l))
  return {
    outputs: 1,
    minBars: n + 1,
    init: () => ({ gain: 0, loss: 0 }),
    step(s, bars, i, out) {
      out[0] = NaN
      if (i === 0) return s
      const change = barValue(bars[i]) - barValue(bars[i - 1])
      const up = Math.max(change, 0)
      const down = Math.max(-change, 0)
      // Until bar n the state holds sums, from bar n on the smoothed averages.
      if (i < n) return { gain: s.gain + up, loss: s.loss + down }
      const next = i === n
        ? { gain: (s.gain + up) / n, loss: (s.loss + down) / n }
        : { gain: (s.gain * (n - 1) + up) / n, loss: (s.loss * (n - 1) + down) / n }
      out[0] = rsi(next.gain, next.loss)
      return next
    },
  }
}

export function applyRSI(source: SourceSeries, chart: IChartApi, options: CommonIndicatorOptions = {}) {
  const line = runLine('RSI', source, chart, rsiCalc(period(options.period, 14)), options, '#9C27B0', newPane(chart), {
    priceFormat: { type: 'price', precision: 2, minMove: 0.01 },
  })
  // Scaled to what it shows: a fixed range left live values past it off the pane.
  line.priceScale().applyOptions({ scaleMargins: { top: 0.1, bottom: 0.1 }, borderVisible: false, autoScale: true })
  return line
}

export const rsiIndicator = defineIndicator({
  id: 'rsi',
  name: 'RSI',
  description: 'Relative Strength Index',
  category: 'momentum',
  apiFunction: 'applyRSI',
  icon,
  preset: { list: 'panel', id: 'rsi', name: 'RSI (14)', description: 'Índice de Fuerza Relativa (Overlay)' },
  fields: lineFields(14, '#E91E63'),
  pane: true,
  apply: ({ source, chart }, options) => applyRSI(source, chart, { ...options, overlay: true }),
})
