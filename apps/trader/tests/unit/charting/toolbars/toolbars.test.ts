import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { bus, type BusEventName, type BusEvents } from '@/core'
import { ZarnKit } from '@/kit'
import { useSymbolsStore } from '@/trading/market'
import { useAlertsStore } from '@/trading/alerts'
import { AlertsDropdown, ChartToolbarCompact, UnifiedChartToolbar, avatarColor, selectorRows, timeframeGroups, volumeText, type SelectorSymbol } from '@/charting'

const SENT = [
  'chart:symbol-changed', 'chart:selected', 'trade:open-form', 'chart:toggle-one-click', 'chart:add-indicator', 'chart:activate-drawing-tool',
  'chart:stop-brush', 'chart:toggle-minimap', 'chart:delete-selected-tool', 'chart:toggle-alert-lines', 'chart:template-panel-toggle',
] as const
let heard: [string, Record<string, unknown>][] = []
const listeners = SENT.map((name) => [name, (p: object) => heard.push([name, p as Record<string, unknown>])] as const)
let wrapper: VueWrapper | null = null

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  useSymbolsStore().tradeableSymbols = [
    { id: 1, code: 'EURUSD', name: 'EUR/USD' },
    { id: 2, code: 'GBPUSD', name: 'GBP/USD' },
  ] as never
  heard = []
  for (const [name, fn] of listeners) bus.on(name, fn)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  for (const [name, fn] of listeners) bus.off(name, fn)
})

// What the toolbars sent since the last call, leaving out what the test sent.
function sent(): [string, Record<string, unknown>][] {
  const out = heard
  heard = []
  return out
}
// A chart's event; answers what the toolbars sent in reply.
async function fromChart<K extends BusEventName>(name: K, payload: BusEvents[K]) {
  sent()
  bus.emit(name, payload)
  await nextTick()
  await nextTick()
  return sent().filter(([, p]) => p !== payload)
}

describe('top toolbar', () => {
  const mountTop = (props: Record<string, unknown> = {}) =>
    (wrapper = mount(UnifiedChartToolbar, { props: { chartIdBase: 100, ...props }, global: { plugins: [ZarnKit] }, attachTo: document.body }))

  it('sends a timeframe change to the workspace\'s first chart until a chart is chosen', async () => {
    const w = mountTop()
    await w.find('[data-testid="timeframe-trigger"]').trigger('click')
    await nextTick()
    ;(document.querySelector('[data-timeframe-option="1h"]') as HTMLElement).click()
    await nextTick()
    expect(sent()).toEqual([['chart:symbol-changed', { chartId: 100, symbolId: 1, symbolCode: 'EURUSD', timeframe: '1h' }]])
  })

  it('follows a chart\'s own change without sending it back, and ignores other workspaces\' charts', async () => {
    const w = mountTop()
    expect(await fromChart('chart:symbol-changed', { chartId: 103, symbolId: 2, symbolCode: 'GBPUSD', timeframe: '5m' })).toEqual([])
    expect(w.find('[data-testid="symbol-trigger"]').text()).toContain('GBP/USD')
    await fromChart('chart:symbol-changed', { chartId: 7, symbolId: 1, timeframe: '1m' })
    await fromChart('chart:one-click-status', { chartId: 200, enabled: true })
    expect(w.find('[data-testid="symbol-trigger"]').text()).toContain('GBP/USD')
    expect(w.find('[data-testid="toolbar-one-click"]').attributes('data-on')).toBe('false')
    // The adopted chart is the target now.
    await w.find('[data-testid="toolbar-templates"]').trigger('click')
    expect(sent()).toEqual([['chart:template-panel-toggle', { chartId: 103 }]])
  })

  it('opens the order form, then selects the chart after the next render; flips one-click', async () => {
    const w = mountTop()
    await fromChart('chart:selected', { chartId: 101, symbolId: 2, timeframe: '1m' })
    ;(w.find('[data-testid="toolbar-new-order"]').element as HTMLElement).click()
    expect(sent()).toEqual([['trade:open-form', { chartId: 101, symbolId: 2, symbolCode: 'GBPUSD' }]])
    await nextTick()
    expect(sent()).toEqual([['chart:selected', { chartId: 101, symbolId: 2, symbolCode: 'GBPUSD', timeframe: '1m' }]])
    await w.find('[data-testid="toolbar-one-click"]').trigger('click')
    expect(sent()).toEqual([['chart:toggle-one-click', { chartId: 101, enabled: true }]])
    expect(w.find('[data-testid="toolbar-one-click"]').text()).toContain('ON')
  })

  it('shows the target chart\'s indicators as chips, overlays first, and turns one off on remove', async () => {
    const w = mountTop()
    await fromChart('chart:indicators-status', { chartId: 100, activeIndicators: [{ id: 'rsi', name: 'RSI' }, { id: 'ema', name: 'EMA' }] })
    await fromChart('chart:indicators-status', { chartId: 101, activeIndicators: [{ id: 'macd', name: 'MACD' }] })
    expect(w.findAll('[data-chip]').map((c) => c.attributes('data-chip'))).toEqual(['ema', 'rsi'])
    await w.find('[data-chip="rsi"] [title="Remove"]').trigger('click')
    expect(sent()).toEqual([['chart:add-indicator', { chartId: 100, indicatorId: 'rsi', indicatorName: 'RSI', category: 'momentum' }]])
    expect(w.findAll('[data-chip]').map((c) => c.attributes('data-chip'))).toEqual(['ema'])
  })
})

describe('side toolbar', () => {
  const mountSide = (props: Record<string, unknown> = {}) =>
    (wrapper = mount(ChartToolbarCompact, { props: { chartIdBase: 0, selectedChartId: 4, ...props }, global: { plugins: [ZarnKit] } }))

  it('keeps its own brush flag: brush on once, pointer off once', async () => {
    const w = mountSide()
    await w.find('[data-testid="toolbar-pointer"]').trigger('click')
    await w.find('[data-testid="toolbar-brush"]').trigger('click')
    await w.find('[data-testid="toolbar-brush"]').trigger('click')
    await w.find('[data-testid="toolbar-pointer"]').trigger('click')
    expect(sent()).toEqual([
      ['chart:activate-drawing-tool', { chartId: 4, toolId: 'brush', toolName: 'Brush', apiFunction: 'activateBrush', category: 'annotations' }],
      ['chart:stop-brush', { chartId: 4 }],
    ])
  })

  it('opens one flyout at a time and sends the chosen entry, marking active indicators', async () => {
    const w = mountSide()
    await fromChart('chart:indicators-status', { chartId: 4, activeIndicators: [{ id: 'sma', name: 'SMA' }] })
    await w.find('[data-category="trend"]').trigger('click')
    expect(w.findAll('[data-entry]').map((e) => e.attributes('data-entry'))).toEqual(['sma', 'ema', 'wma', 'bollinger', 'sessions'])
    expect(w.find('[data-entry="sma"]').text()).toContain('✓')
    expect(w.find('[data-configure-entry="sma"]').exists()).toBe(true)
    expect(w.find('[data-configure-entry="ema"]').exists()).toBe(false)
    await w.find('[data-category="lines"]').trigger('click')
    expect(w.find('[data-testid="toolbar-flyout"]').text()).toContain('Lines')
    await w.find('[data-entry="trendLine"]').trigger('click')
    expect(w.find('[data-testid="toolbar-flyout"]').exists()).toBe(false)
    await w.find('[data-category="trend"]').trigger('click')
    await w.find('[data-entry="ema"]').trigger('click')
    expect(sent()).toEqual([
      ['chart:activate-drawing-tool', { chartId: 4, toolId: 'trendLine', toolName: 'Trend Line', apiFunction: expect.any(String), category: expect.any(String) }],
      ['chart:add-indicator', { chartId: 4, indicatorId: 'ema', indicatorName: 'EMA', apiFunction: 'applyEMA', category: 'trend' }],
    ])
  })

  it('offers deleting the selected drawing only while one is selected', async () => {
    const w = mountSide()
    expect(w.find('[data-testid="toolbar-delete-selected"]').exists()).toBe(false)
    await w.setProps({ hasSelectedTool: true })
    await w.find('[data-testid="toolbar-delete-selected"]').trigger('click')
    expect(sent()).toEqual([['chart:delete-selected-tool', { chartId: 4 }]])
  })
})

describe('alerts dropdown', () => {
  it('counts the symbol\'s alerts but not disabled ones, and shows the lines when opened', async () => {
    const store = useAlertsStore()
    const alert = (id: number, status: number, symbol_code = 'EURUSD') => ({ id, status, symbol_code, condition: 1, target_price: '1.1' })
    store.alerts = [alert(1, 0), alert(2, 1), alert(3, 2), alert(4, 3), alert(5, 0, 'GBPUSD')] as never
    wrapper = mount(AlertsDropdown, { props: { chartId: 3, symbolCode: 'EURUSD' }, global: { plugins: [ZarnKit] }, attachTo: document.body })
    expect(wrapper.find('[data-testid="alerts-count"]').text()).toBe('3')
    await wrapper.find('[data-testid="alerts-trigger"]').trigger('click')
    await nextTick()
    expect(sent()).toEqual([['chart:toggle-alert-lines', { chartId: 3, enabled: true }]])
    expect(document.querySelectorAll('[data-alert-row]')).toHaveLength(3)
  })
})

describe('picker rules', () => {
  const s = (id: number, code: string, name: string, flags: Partial<SelectorSymbol> = {}): SelectorSymbol => ({ id, code, name, description: '', ...flags })
  const list = [s(1, 'AAA', 'Alpha'), s(2, 'BBB', 'Beta', { isDefault: true }), s(3, 'CCC', 'Gamma', { isDefaultFavorite: true }), s(4, 'DDD', 'Delta')]
  const favorites = new Set([3, 4])

  it.each([
    ['all', '', [2, 3, 4, 1]],
    ['favorites', '', [4]],
    ['default', '', [2]],
    ['all', 'ta', [2, 4]],
    ['all', 'bbb', [2]],
  ] as const)('%s tab, search %j', (tab, search, ids) => {
    expect(selectorRows(list, tab, favorites, search).map((r) => r.id)).toEqual(ids)
  })

  it('colours avatars by the code, writes volumes short and groups timeframes', () => {
    // 69+85+82+85+83+68 = 472: the third colour; 'AB' = 131: the second.
    expect([avatarColor('EURUSD'), avatarColor('AB')]).toEqual(['#F59E0B', '#10B981'])
    expect([volumeText(undefined), volumeText(999.6), volumeText(1500), volumeText(2_345_678)]).toEqual(['0', '1000', '1.50K', '2.35M'])
    expect(timeframeGroups().map((g) => [g.title, g.items.map((t) => t.label)])).toEqual([
      ['Quick Access', ['1m', '5m', '15m', '1H', '4H', '1D']],
      ['Minutes', ['1m', '5m', '15m']],
      ['Hours', ['1H', '4H']],
      ['Days & More', ['1D']],
    ])
  })
})
