import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createCrossBus } from '@/core'
import { chartBelongs, fillEntries, layoutTrees, useChartIdBlock, type ChartEntry, type LayoutDefinition } from '@/charting/trade/layouts'
import { useTradeWorkspaceEvents } from '@/charting/trade/useTradeWorkspaceEvents'

describe('layouts and chart ids', () => {
  it('gives each workspace the next block of 100 ids, never reusing one', () => {
    const first = useChartIdBlock()
    expect([useChartIdBlock() - first, useChartIdBlock() - first]).toEqual([100, 200])
  })

  it.each([
    ['first chart', 100, 100, 1, true],
    ['last chart of four', 103, 100, 4, true],
    ['beyond the shown entries', 101, 100, 1, false],
    ['another block', 3, 100, 4, false],
    ['not a number', '100', 100, 4, false],
  ])('%s belongs: %s', (_what, id, base, entries, belongs) => expect(chartBelongs(id, base, entries)).toBe(belongs))

  it('numbers the charts of each tree 0 to n-1 in reading order', () => {
    const ids = (n: LayoutDefinition): number[] => (n.type === 'single' ? n.chartIds : n.children.flatMap(ids))
    expect(Object.fromEntries(Object.entries(layoutTrees).map(([k, t]) => [k, ids(t)]))).toEqual({
      single: [0], vertical: [0, 1], horizontal: [0, 1], three: [0, 1, 2], grid: [0, 1, 2, 3],
    })
  })

  it('fills entries from the symbol list and keeps those beyond a smaller count', () => {
    const four = fillEntries([], 4, [7, 8])
    expect(four.map((e) => e.symbolId)).toEqual([7, 8, 7, 7])
    expect(fillEntries(four, 1, [9])).toEqual(four)
    expect(fillEntries([], 2, [])).toEqual([])
  })
})

describe('the workspace\'s bus events', () => {
  const bus = createCrossBus([])
  let wrapper: VueWrapper | null = null
  const heard: [string, unknown][] = []
  const record = (name: string) => (p: unknown) => heard.push([name, p])
  const listeners = (['chart:selected', 'chart:symbol-changed', 'chart:show-position-lines'] as const).map((n) => [n, record(n)] as const)

  function workspace(base: number, entries: ChartEntry[]) {
    const s = {
      chartIdBase: base,
      entries: ref(entries),
      selectedChartId: ref(base),
      activeSymbolCode: ref(''),
      hasSelectedTool: ref(false),
      showForm: ref(false),
      showChat: ref(false),
      showTemplates: ref(false),
      codeOf: () => '',
      bus,
    }
    wrapper = mount(defineComponent({ setup: () => (useTradeWorkspaceEvents(s), () => h('i')) }))
    return s
  }

  beforeEach(() => {
    vi.useFakeTimers()
    for (const [n, l] of listeners) bus.on(n, l)
  })
  afterEach(() => {
    wrapper?.unmount()
    for (const [n, l] of listeners) bus.off(n, l)
    heard.length = 0
    vi.useRealTimers()
  })

  it('follows its own charts only and lets the template panel clear the other side panes', () => {
    const s = workspace(100, [{ symbolId: 1, timeframe: '1m' }, { symbolId: 2, timeframe: '1m' }])
    bus.emit('chart:selected', { chartId: 1, symbolCode: 'X' })
    bus.emit('chart:selected', { chartId: 101, symbolCode: 'GBPUSD' })
    expect([s.selectedChartId.value, s.activeSymbolCode.value]).toEqual([101, 'GBPUSD'])
    bus.emit('chart:tool-selected', { chartId: 100, hasSelection: true })
    bus.emit('chart:tool-selected', { chartId: 101, hasSelection: true })
    expect(s.hasSelectedTool.value).toBe(true)

    bus.emit('chart:symbol-changed', { chartId: 101, symbolId: 5, symbolCode: 'USDJPY', timeframe: '5m' })
    expect(s.entries.value[1]).toEqual({ symbolId: 5, timeframe: '5m' })
    expect(s.activeSymbolCode.value).toBe('USDJPY')

    bus.emit('trade:open-form', { chartId: 0 })
    expect(s.showForm.value).toBe(false)
    bus.emit('trade:open-form', { chartId: 100 })
    bus.emit('chat:open')
    expect([s.showForm.value, s.showChat.value]).toEqual([true, true])
    bus.emit('chart:template-panel-toggle', { chartId: 101 })
    expect([s.showForm.value, s.showChat.value, s.showTemplates.value]).toEqual([false, false, true])
  })

  it('shows a position on the first chart at once when it shows the symbol', () => {
    workspace(200, [{ symbolId: 1, timeframe: '1h' }])
    const position = { ticket: 9, symbol: 'EURUSD', symbolId: 1 }
    bus.emit('position:show-on-chart', { position, accountId: 2 })
    expect(heard).toEqual([
      ['chart:selected', { chartId: 200, symbolId: 1, symbolCode: 'EURUSD', timeframe: '1h' }],
      ['chart:show-position-lines', { chartId: 200, position, accountId: 2 }],
    ])
  })

  it('switches the first chart, then expands the lines at its first ready, or warns after 5000 ms', () => {
    const s = workspace(300, [{ symbolId: 1, timeframe: '1m' }])
    const position = { ticket: 9, symbol: 'GBPUSD', symbolId: 2 }
    bus.emit('position:show-on-chart', { position, accountId: 2 })
    expect(s.entries.value[0].symbolId).toBe(2)
    expect(heard.map(([n]) => n)).toEqual(['chart:selected', 'chart:symbol-changed'])
    bus.emit('chart:ready', { chartId: 301 })
    bus.emit('chart:ready', { chartId: 300 })
    bus.emit('chart:ready', { chartId: 300 })
    expect(heard.filter(([n]) => n === 'chart:show-position-lines')).toHaveLength(1)

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    bus.emit('position:show-on-chart', { position: { ...position, symbolId: 3 }, accountId: 2 })
    vi.advanceTimersByTime(5000)
    bus.emit('chart:ready', { chartId: 300 })
    expect(heard.filter(([n]) => n === 'chart:show-position-lines')).toHaveLength(1)
    expect(warn).toHaveBeenCalledWith('[trade] chart:ready timeout for chart #300 — position lines skipped')
    warn.mockRestore()
  })
})
