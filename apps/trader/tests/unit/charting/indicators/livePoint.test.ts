import { describe, expect, it } from 'vitest'
import type { IChartApi, SeriesAttachedParameter, Time } from 'lightweight-charts'
import { LivePoint } from '@/charting/indicators/livePoint'

describe('the live value\'s label on the price scale', () => {
  it('follows the value and the series\' price format', () => {
    let formatter = { format: (v: number) => v.toFixed(2) }
    const series = { priceFormatter: () => formatter, priceToCoordinate: () => 10 }
    const live = new LivePoint({} as IChartApi, 'line', () => null, '#2196F3', 2)
    live.attached({ series, requestUpdate: () => {} } as unknown as SeriesAttachedParameter<Time>)
    const label = live.priceAxisViews()[0]
    expect(label.text()).toBe('')
    live.set({ time: 1 as Time, value: 1.23456 }, null)
    expect([label.text(), label.text()]).toEqual(['1.23', '1.23'])
    live.set({ time: 1 as Time, value: 1.5 }, null)
    expect(label.text()).toBe('1.50')
    // A new precision gives the series a new formatter.
    formatter = { format: (v: number) => v.toFixed(4) }
    expect(label.text()).toBe('1.5000')
  })
})
