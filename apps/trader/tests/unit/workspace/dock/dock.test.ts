import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { useLayoutStore, openRequestedWidget } from '@/workspace'
import { widgetRegistry, findWidgetDescriptor } from '@/app'
import {
  dragHasBegun, dropIndexAt, isOfferedIn, mostRecentPanel, neighbourTabId, resolveDrop, widgetBindings,
} from '@/workspace/dock/dockLogic'
import type { LayoutLeaf, LayoutNode, TabRecord } from '@/workspace'

function freshStore() {
  localStorage.clear()
  setActivePinia(createPinia())
  return useLayoutStore()
}
const widget = (id: string) => findWidgetDescriptor(id)!
const titles = (store: ReturnType<typeof useLayoutStore>, panelId: string) => store.findLeafPanel(panelId)!.tabs.map((t) => t.title)

describe('opening a requested widget', () => {
  let store: ReturnType<typeof useLayoutStore>
  beforeEach(() => { store = freshStore() })

  it('adds a tab per request for widgets that allow several and reactivates the others', () => {
    openRequestedWidget(store, { widget: widget('trade'), fromMenu: true })
    openRequestedWidget(store, { widget: widget('trade'), fromMenu: true })
    expect(titles(store, 'top-right')).toEqual(['Trade', 'Trade', 'Trade'])
    store.setActiveTab('bottom-right', 'positions_default')
    const id = openRequestedWidget(store, { widget: widget('historical'), fromMenu: true })
    expect(id).toBe('historical_default')
    expect(titles(store, 'bottom-right')).toEqual(['Positions', 'orders', 'historical'])
    expect(store.findLeafPanel('bottom-right')!.activeTabId).toBe('historical_default')
  })

  it.each([
    ['trade', { symbol: 'EURUSD' }, 'top-right', 'Trade - EURUSD'],
    ['trade', { symbol: 'EURUSD', name: 'Euro' }, 'top-right', 'Trade - Euro'],
    ['botEditor', { botId: 'b1' }, 'top-right', 'Bot Editor'],
    ['priceAlerts', undefined, 'top-right', 'Price Alerts'],
    ['navigator', undefined, 'bottom-right', 'Navigator'],
  ])('%s with data %j opens in %s titled %s', (id, data, panelId, title) => {
    const tabId = openRequestedWidget(store, { widget: widget(id), fromMenu: true, data })!
    const tab = store.findLeafPanel(panelId)!.tabs.find((t) => t.id === tabId)!
    expect(tab.title).toBe(title)
    expect(tab.props.id).toBe(id)
    expect(tab.props.initialData).toEqual(data)
  })

  it('opens a further bot editor for a request with data even when one is open', () => {
    openRequestedWidget(store, { widget: widget('botEditor'), fromMenu: true, data: { botId: 'a' } })
    openRequestedWidget(store, { widget: widget('botEditor'), fromMenu: true, data: { botId: 'b' } })
    expect(titles(store, 'top-right')).toEqual(['Trade', 'Bot Editor', 'Bot Editor'])
  })

  it('drops the eleventh request for a panel holding ten tabs', () => {
    for (let i = 0; i < 9; i++) openRequestedWidget(store, { widget: widget('trade') })
    expect(store.findLeafPanel('top-right')!.tabs).toHaveLength(10)
    expect(openRequestedWidget(store, { widget: widget('trade') })).toBeUndefined()
    expect(openRequestedWidget(store, { widget: widget('dom') })).toBeUndefined()
    expect(store.findLeafPanel('top-right')!.tabs).toHaveLength(10)
  })

  it.each([
    ['historical', 'horizontal'],
    ['trade', 'vertical'],
  ])('splits the first panel when the wanted one is missing (%s -> %s)', (id, direction) => {
    const tab: TabRecord = { id: 'x_1', type: 'symbolBook', title: 'SB', props: {}, state: {}, isActive: true, isPinned: false, lastActive: 1 }
    store.currentLayout!.root = { type: 'leaf', id: 'solo', size: 100, tabs: [tab], activeTabId: 'x_1' }
    openRequestedWidget(store, { widget: widget(id) })
    const root = store.currentLayout!.root as LayoutNode
    expect(root.type === 'branch' && root.direction).toBe(direction)
    expect(store.allPanels.map((p) => p.tabs.map((t) => t.type))).toEqual([['symbolBook'], [id]])
  })
})

describe('widgets offered in an empty panel', () => {
  const offered = (panelId: string) => widgetRegistry.filter((w) => isOfferedIn(w, panelId)).map((w) => w.title)
  it.each([
    ['left', ['Market Watch', 'Symbol Book', 'Data Window', 'Price Ticker']],
    ['bottom-right', ['Navigator', 'Historical', 'DOM Panel', 'Positions', 'Trade Terminal', 'Trade History', 'Chart',
      'Multi-Chart Panel', 'Orders', 'Backtesting Sessions', 'Create Backtest', 'Backtest Session', 'Replay Sessions',
      'Create Replay', 'Replay Session', 'Simulator Positions', 'Price Alerts', 'Trading Bots', 'Bot Editor', 'Bot Output']],
    ['panel_1_1', widgetRegistry.map((w) => w.title)],
  ])('%s', (panelId, want) => {
    expect(offered(panelId)).toEqual(want)
  })
  it('never offers a permanent widget', () => {
    expect(isOfferedIn({ ...widget('trade'), isPermanent: true }, 'panel_1_1')).toBe(false)
  })
})

describe('tab drags', () => {
  it.each([
    [4, 0, false], [2, 2, false], [5, 0, true], [0, -5, true], [-3, 2, true],
  ])('moving by (%i, %i) begins a drag: %s', (dx, dy, want) => {
    expect(dragHasBegun(100, 100, 100 + dx, 100 + dy)).toBe(want)
  })

  it.each([
    [[50, 150, 250], 10, 0], [[50, 150, 250], 100, 1], [[50, 150, 250], 150, 2], [[50, 150, 250], 300, 3], [[], 5, 0],
  ])('tab centres %j, pointer at %i -> drop index %i', (centres, x, want) => {
    expect(dropIndexAt(centres, x)).toBe(want)
  })

  it.each([
    ['own place, left of itself', 'p', 1, 'p', 1, { kind: 'none' }],
    ['own place, right of itself', 'p', 1, 'p', 2, { kind: 'none' }],
    ['right of the last tab', 'p', 0, 'p', 3, { kind: 'reorder', from: 0, to: 2 }],
    ['to the front', 'p', 2, 'p', 0, { kind: 'reorder', from: 2, to: 0 }],
    ['another panel', 'p', 2, 'q', 1, { kind: 'move', toPanelId: 'q', index: 1 }],
    ['outside every panel', 'p', 2, null, 0, { kind: 'none' }],
  ])('%s', (_label, source, from, target, at, want) => {
    expect(resolveDrop(source, from, target, at)).toEqual(want)
  })
})

describe('the most recent panel and its neighbouring tabs', () => {
  const tab = (id: string, lastActive: number, isPinned = false): TabRecord =>
    ({ id, type: 't', title: id, props: {}, state: {}, isActive: false, isPinned, lastActive })
  const leaf = (id: string, tabs: TabRecord[], active: string | null): LayoutLeaf => ({ type: 'leaf', id, size: 50, tabs, activeTabId: active })

  it('chooses the active tab used last, the first in tree order on a tie', () => {
    const panels = [leaf('a', [tab('a1', 5)], 'a1'), leaf('b', [tab('b1', 9), tab('b2', 1)], 'b2'), leaf('c', [tab('c1', 5)], 'c1'), leaf('d', [], null)]
    expect(mostRecentPanel(panels)?.tab.id).toBe('a1')
    panels[2]!.tabs[0]!.lastActive = 6
    expect(mostRecentPanel(panels)?.panel.id).toBe('c')
    expect(mostRecentPanel([leaf('e', [], null)])).toBeNull()
  })

  it.each([
    [['x'], 'x', 1, null],
    [['x', 'y', 'z'], 'z', 1, 'x'],
    [['x', 'y', 'z'], 'x', -1, 'z'],
    [['x', 'y', 'z'], 'x', 1, 'y'],
  ] as const)('tabs %j active %s step %i -> %s', (ids, active, step, want) => {
    expect(neighbourTabId(leaf('p', ids.map((i) => tab(i, 0)), active), step)).toBe(want)
  })
})

describe('widget bindings', () => {
  const tabOf = { id: 'trade_1', props: { ...widget('trade'), initialData: { symbol: 'X' } } }
  it.each([
    ['declared as an object', defineComponent({ props: { instanceId: String, initialData: Object }, setup: () => () => h('div') }), ['instanceId', 'initialData']],
    ['declared as a list', defineComponent({ props: ['tab-state', 'title'], setup: () => () => h('div') }), ['title', 'tabState']],
    ['declaring nothing', defineComponent({ setup: () => () => h('div') }), []],
  ])('a component %s gets only its own properties', (_label, component, want) => {
    expect(Object.keys(widgetBindings(component, tabOf, { a: 1 })).sort()).toEqual([...want].sort())
  })
})
