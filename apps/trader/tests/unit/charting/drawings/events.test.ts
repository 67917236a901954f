import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref, shallowRef } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import type { ISeriesApi, SeriesType } from 'lightweight-charts'
import { createCrossBus, type CrossBus } from '@/core'
import { useChartDrawingEvents, useChartDrawings, type ChartDrawings } from '@/charting'
import { makeFakeChart, xAt, yOf, type FakeChart } from './fakeChart'

let chart: FakeChart
let bus: CrossBus
let drawings: ChartDrawings
let wrapper: VueWrapper
const isReady = ref(false)
const series = shallowRef<ISeriesApi<SeriesType> | null>(null)

function mountChart(chartId = 1) {
  wrapper = mount(
    defineComponent({
      setup() {
        drawings = useChartDrawings(shallowRef(chart.ctx.chart), series, [])
        useChartDrawingEvents({ chartId, drawings, isReady, bus })
        return () => h('div')
      },
    }),
  )
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  chart = makeFakeChart()
  bus = createCrossBus([])
  series.value = chart.ctx.series
  isReady.value = false
})
afterEach(() => {
  wrapper?.unmount()
  bus.destroy()
  chart.destroy()
  vi.useRealTimers()
})

describe('the chart side of drawings', () => {
  it('creates the manager after the first candles are shown', async () => {
    mountChart()
    expect(drawings.getManager()).toBeNull()
    isReady.value = true
    await nextTick()
    await nextTick()
    expect(drawings.getManager()).not.toBeNull()
  })

  it('tries again 1000 ms after mount when the series was missing at the first candles', async () => {
    series.value = null
    isReady.value = true
    mountChart()
    await nextTick()
    expect(drawings.getManager()).toBeNull()
    series.value = chart.ctx.series
    vi.advanceTimersByTime(999)
    expect(drawings.getManager()).toBeNull()
    vi.advanceTimersByTime(1)
    expect(drawings.getManager()).not.toBeNull()
  })

  it('takes the toolbar\'s events addressed to it and reports the selection', async () => {
    isReady.value = true
    mountChart(3)
    await nextTick()
    const reports: unknown[] = []
    bus.on('chart:tool-selected', (p) => reports.push(p))

    bus.emit('chart:activate-drawing-tool', { chartId: 4, toolId: 'trendLine' })
    expect(drawings.currentTool.value).toBeNull()
    bus.emit('chart:activate-drawing-tool', { chartId: 3, toolId: 'trendLine', toolName: 'Trend Line' })
    chart.click(xAt(10), yOf(1.15))
    chart.click(xAt(30), yOf(1.05))
    chart.click(xAt(20), yOf(1.1))
    vi.advanceTimersByTime(100)
    await nextTick()
    expect(reports).toEqual([{ chartId: 3, hasSelection: true }])

    bus.emit('chart:delete-selected-tool', { chartId: 4 })
    expect(drawings.activeTools.value).toHaveLength(1)
    bus.emit('chart:delete-selected-tool', { chartId: 3 })
    await nextTick()
    expect(drawings.activeTools.value).toHaveLength(0)
    expect(reports.at(-1)).toEqual({ chartId: 3, hasSelection: false })

    bus.emit('chart:activate-drawing-tool', { chartId: 3, toolId: 'brush' })
    bus.emit('chart:stop-brush', { chartId: 3 })
    expect(drawings.activeTools.value).toEqual([])
  })

  it('stops listening when unmounted', async () => {
    isReady.value = true
    mountChart()
    await nextTick()
    wrapper.unmount()
    bus.emit('chart:activate-drawing-tool', { chartId: 1, toolId: 'horizontalLine' })
    expect(drawings.activeTools.value).toEqual([])
  })
})
