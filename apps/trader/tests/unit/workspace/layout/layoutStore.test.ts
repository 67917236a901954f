import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useLayoutStore, LAYOUT_STORAGE_KEYS as KEYS, type LayoutBranch, type LayoutLeaf, type LayoutNode } from '@/workspace'

function freshStore(storage: Record<string, string> = {}) {
  localStorage.clear()
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v)
  setActivePinia(createPinia())
  return useLayoutStore()
}

/** "id(size)[children]" view of a tree, sizes rounded to one decimal. */
function shape(node: LayoutNode): string {
  const size = Math.round(node.size * 10) / 10
  if (node.type === 'leaf') return `${node.id}(${size})`
  return `${node.direction[0]}:${node.id}(${size})[${node.children.map(shape).join(',')}]`
}
const renamed = (s: string) => s.replace(/panel_\d+_\d+/g, 'P')

beforeEach(() => { vi.useRealTimers() })

describe('loading', () => {
  it('starts from the default layout and writes it with an empty tab-state list', () => {
    const store = freshStore()
    expect(store.currentLayout!.name).toBe('Default Layout')
    expect(shape(store.currentLayout!.root)).toBe('v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]')
    expect(store.allTabs.map((t) => t.id)).toEqual(['symbol_book_default', 'trade_default', 'positions_default', 'orders_default', 'historical_default'])
    expect(store.activeTabs.map((t) => t.id)).toEqual(['symbol_book_default', 'trade_default', 'positions_default'])
    expect(localStorage.getItem(KEYS.tabStates)).toBe('[]')
    expect(JSON.parse(localStorage.getItem(KEYS.current)!).name).toBe('Default Layout')
  })

  it('converts the older flat form', () => {
    const old = { panels: [{ id: 'left', size: 20, tabs: [{ id: 'a_1', type: 'symbolBook', title: 'SB', isActive: true }], activeTabId: 'a_1' }, { id: 'stray', size: 5, tabs: [] }] }
    const store = freshStore({ [KEYS.current]: JSON.stringify(old) })
    const root = store.currentLayout!.root
    expect(shape(root)).toBe('v:root(100)[h:top-branch(70)[left(20),top-right(85)],bottom-right(30)]')
    expect(store.findLeafPanel('left')!.tabs.map((t) => t.id)).toEqual(['a_1'])
    expect(store.currentLayout!.name).toBe('Migrated Layout')
    expect(store.currentLayout!.isDefault).toBe(true)
    expect(JSON.parse(localStorage.getItem(KEYS.current)!).root.id).toBe('root')
  })

  const bad: [string, string][] = [
    ['an empty panel list', JSON.stringify({ panels: [] })],
    ['children that are not a list', JSON.stringify({ id: 'x', root: { type: 'branch', id: 'root', direction: 'vertical', size: 100, children: 'nope' } })],
    ['tabs that are not a list', JSON.stringify({ id: 'x', root: { type: 'leaf', id: 'left', size: 100, tabs: {}, activeTabId: null } })],
    ['duplicate panel ids', JSON.stringify({ id: 'x', root: { type: 'branch', id: 'root', direction: 'vertical', size: 100, children: [
      { type: 'leaf', id: 'a', size: 50, tabs: [], activeTabId: null }, { type: 'leaf', id: 'a', size: 50, tabs: [], activeTabId: null }] } })],
    ['an active tab that names no tab', JSON.stringify({ id: 'x', root: { type: 'leaf', id: 'left', size: 100, tabs: [], activeTabId: 'ghost' } })],
  ]
  it.each(bad)('falls back to the default on %s', (_, value) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const store = freshStore({ [KEYS.current]: value })
    expect(store.currentLayout!.name).toBe('Default Layout')
    expect(warn).toHaveBeenCalledWith('Layout guardado inválido, usando layout por defecto')
  })

  it('reports a value that is not JSON and uses the default layout', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = freshStore({ [KEYS.current]: '{oops' })
    expect(store.currentLayout!.name).toBe('Default Layout')
    expect(err.mock.calls[0]![0]).toBe('Error cargando layout desde localStorage:')
  })

  it('keeps a readable current layout when the saved layouts are unreadable', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const first = freshStore()
    first.splitPanel('left', 'vertical')
    const current = localStorage.getItem(KEYS.current)!
    const store = freshStore({ [KEYS.current]: current, [KEYS.saved]: 'not json' })
    expect(shape(store.currentLayout!.root)).toBe(shape(JSON.parse(current).root))
    expect(store.savedLayouts).toEqual([])
  })

  it('restores tab states beside a stored layout; a reset writes the empty map first', () => {
    const current = localStorage.getItem(KEYS.current) ?? JSON.stringify(freshStore().currentLayout)
    const states = JSON.stringify([['trade_default', { symbol: 'EURUSD' }]])
    const store = freshStore({ [KEYS.current]: current, [KEYS.tabStates]: states })
    expect(store.getTabState('trade_default')).toEqual({ symbol: 'EURUSD' })
    expect(freshStore({ [KEYS.tabStates]: states }).getTabState('trade_default')).toEqual({})
    expect(store.getTabState('nothing')).toEqual({})
  })
})

describe('splitting and closing panels', () => {
  const cases: { name: string; run: (s: ReturnType<typeof freshStore>) => void; want: string }[] = [
    { name: 'same direction halves and inserts after', run: (s) => s.splitPanel('left', 'horizontal'),
      want: 'v:root(100)[h:top-branch(70)[left(7.5),P(7.5),top-right(85)],bottom-right(30)]' },
    { name: 'other direction wraps in a branch', run: (s) => s.splitPanel('left', 'vertical'),
      want: 'v:root(100)[h:top-branch(70)[v:P(15)[left(50),P(50)],top-right(85)],bottom-right(30)]' },
    { name: 'closing a generated panel lifts its sibling into the branch place', run: (s) => {
      const id = s.splitPanel('left', 'vertical')!
      s.closePanel(id)
    }, want: 'v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]' },
    { name: 'closing a middle panel gives its share to the panel before it', run: (s) => {
      const id = s.splitPanel('left', 'horizontal')!
      s.closePanel(id)
    }, want: 'v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]' },
    { name: 'closing a panel of three after a drag gives its share to its neighbour only', run: (s) => {
      const id = s.splitPanel('top-right', 'horizontal')! // [left 15, top-right 42.5, P 42.5]
      const top = s.currentLayout!.root as LayoutBranch
      const row = (top.children[0] as LayoutBranch).children
      row[0]!.size = 20; row[1]!.size = 30; row[2]!.size = 50
      s.closePanel(id)
    }, want: 'v:root(100)[h:top-branch(70)[left(20),top-right(80)],bottom-right(30)]' },
    { name: 'closing a first panel gives its share to the next one', run: (s) => {
      const id = s.splitPanel('bottom-right', 'horizontal')! // h:P(30)[bottom-right(50), P(50)]
      s.moveTabToPanel('bottom-right', 'orders_default', id, 0)
      const wrap = (s.currentLayout!.root as LayoutBranch).children[1] as LayoutBranch
      wrap.children.reverse()
      const third = s.splitPanel(id, 'horizontal')! // [P 25, P 25, bottom-right 50]
      s.closePanel(id)
      expect(s.findLeafPanel(third)!.tabs.map((t) => t.id)).toEqual(['orders_default'])
    }, want: 'v:root(100)[h:top-branch(70)[left(15),top-right(85)],h:P(30)[P(50),bottom-right(50)]]' },
    { name: 'the default layout brings back the default sizes', run: (s) => {
      s.splitPanel('left', 'horizontal')
      const top = (s.currentLayout!.root as LayoutBranch).children[0]!
      top.size = 55
      s.resetToDefaultLayout()
    }, want: 'v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]' },
    { name: 'fixed panels are never closed', run: (s) => { s.closePanel('left'); s.closePanel('top-right'); s.closePanel('bottom-right') },
      want: 'v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]' },
    { name: 'a branch id is not a panel', run: (s) => { s.splitPanel('top-branch', 'vertical'); s.closePanel('top-branch') },
      want: 'v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]' },
  ]
  it.each(cases)('$name', ({ run, want }) => {
    const store = freshStore()
    run(store)
    expect(renamed(shape(store.currentLayout!.root))).toBe(want)
    expect(renamed(shape(JSON.parse(localStorage.getItem(KEYS.current)!).root))).toBe(want)
  })

  it('hands the closed panel tabs to the neighbour before it, inactive', () => {
    const store = freshStore()
    const id = store.splitPanel('top-right', 'horizontal')!
    store.openTab(id, { title: 'Chart', type: 'chart' })
    store.closePanel(id)
    const tr = store.findLeafPanel('top-right')!
    expect(tr.tabs.map((t) => t.type)).toEqual(['trade', 'chart'])
    expect(tr.tabs.map((t) => t.isActive)).toEqual([true, false])
    expect(tr.activeTabId).toBe('trade_default')
  })

  it('receives into the first leaf of a branch neighbour and gives it an active tab', () => {
    const store = freshStore()
    const a = store.splitPanel('left', 'horizontal')! // [left, a, top-right]
    store.splitPanel('left', 'vertical') // left becomes a branch [left, b]
    store.closeTab('symbol_book_default')
    store.openTab(a, { title: 'X', type: 'dom' })
    store.closePanel(a)
    const left = store.findLeafPanel('left')!
    expect(left.tabs.map((t) => t.type)).toEqual(['dom'])
    expect(left.activeTabId).toBe(left.tabs[0]!.id)
  })
})

describe('tabs', () => {
  it('opens, activates an existing single-instance widget elsewhere, and refuses unknown panels', () => {
    const store = freshStore()
    const before = localStorage.getItem(KEYS.current)
    expect(store.openTab('nowhere', { title: 'T', type: 'trade' })).toBeUndefined()
    expect(localStorage.getItem(KEYS.current)).toBe(before)

    store.setActiveTab('bottom-right', 'positions_default')
    expect(store.openTab('top-right', { title: 'orders', type: 'orders' }, false)).toBe('orders_default')
    expect(store.findLeafPanel('top-right')!.tabs).toHaveLength(1)
    expect(store.findLeafPanel('bottom-right')!.activeTabId).toBe('orders_default')

    const id = store.openTab('top-right', { title: 'Trade', type: 'trade', state: { a: 1 } })!
    expect(id).toMatch(/^trade_\d+$/)
    expect(store.findLeafPanel('top-right')!.activeTabId).toBe(id)
    expect(store.tabStates.has(id)).toBe(false)
  })

  it('a single-instance request with a match takes only a tab the match accepts', () => {
    const store = freshStore()
    const positions = (sessionId: string) =>
      store.openTab('bottom-right', { title: 'Simulator Positions', type: 'simulatorPositions', props: { sessionId } }, false, (t) => t.props.sessionId === sessionId)
    const a = positions('a')
    const b = positions('b')
    expect(b).not.toBe(a)
    store.setActiveTab('bottom-right', 'orders_default')
    expect(positions('a')).toBe(a)
    expect(store.findLeafPanel('bottom-right')!.activeTabId).toBe(a)
    expect(store.allTabs.filter((t) => t.type === 'simulatorPositions')).toHaveLength(2)
  })

  it('gives tabs opened in the same millisecond distinct ids of the same form', () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 })
    const store = freshStore()
    const a = store.openTab('top-right', { title: 'Trade', type: 'trade' })
    const b = store.openTab('top-right', { title: 'Trade', type: 'trade' })
    expect(a).toBe('trade_1700000000000')
    expect(b).toBe('trade_1700000000001')
  })

  it('closes tabs with the neighbour rule', () => {
    const store = freshStore()
    store.closeTab('positions_default')
    expect(store.findLeafPanel('bottom-right')!.activeTabId).toBe('orders_default')
    store.closeTab('trade_default')
    expect(store.findLeafPanel('top-right')!.activeTabId).toBeNull()
    store.saveTabState('ghost', { x: 1 })
    store.closeTab('ghost')
    expect(store.tabStates.has('ghost')).toBe(false)
  })

  it('reorders within bounds only and moves between panels', () => {
    const store = freshStore()
    store.reorderTab('bottom-right', 0, 2)
    expect(store.findLeafPanel('bottom-right')!.tabs.map((t) => t.id)).toEqual(['orders_default', 'historical_default', 'positions_default'])
    store.reorderTab('bottom-right', 0, 3)
    expect(store.findLeafPanel('bottom-right')!.tabs.map((t) => t.id)).toEqual(['orders_default', 'historical_default', 'positions_default'])

    store.moveTabToPanel('bottom-right', 'positions_default', 'top-right', 0)
    expect(store.findLeafPanel('top-right')!.tabs.map((t) => [t.id, t.isActive])).toEqual([['positions_default', true], ['trade_default', false]])
    const br = store.findLeafPanel('bottom-right')!
    expect(br.activeTabId).toBe('historical_default')
    expect(br.tabs.find((t) => t.isActive)!.id).toBe('historical_default')
  })

  it('records tab state in the map and the tab', () => {
    const store = freshStore()
    store.saveTabState('trade_default', { tf: '1h' })
    expect(store.findLeafPanel('top-right')!.tabs[0]!.state).toEqual({ tf: '1h' })
    expect(JSON.parse(localStorage.getItem(KEYS.tabStates)!)).toEqual([['trade_default', { tf: '1h' }]])
  })
})

describe('saved layouts', () => {
  it('saves deep copies and loads them back', () => {
    const store = freshStore()
    store.saveLayout('A')
    const a = store.savedLayouts[0]!
    store.splitPanel('left', 'horizontal')
    store.saveLayout('B')
    store.loadLayout(a.id)
    expect(shape(store.currentLayout!.root)).toBe('v:root(100)[h:top-branch(70)[left(15),top-right(85)],bottom-right(30)]')
    expect(store.currentLayout!.name).toBe('A')
    expect(store.currentLayout!.id).toBe(a.id)
    expect(store.savedLayouts.map((l) => l.name)).toEqual(['A', 'B'])
    expect((store.savedLayouts[1]!.root as LayoutBranch).children).toHaveLength(2)
    expect(((store.savedLayouts[1]!.root as LayoutBranch).children[0] as LayoutBranch).children).toHaveLength(3)

    // Changing the loaded copy leaves the saved record alone.
    store.closeTab('trade_default')
    expect((((a.root as LayoutBranch).children[0] as LayoutBranch).children[1] as LayoutLeaf).tabs).toHaveLength(1)

    store.deleteLayout(a.id)
    expect(JSON.parse(localStorage.getItem(KEYS.saved)!).map((l: { name: string }) => l.name)).toEqual(['B'])
  })
})
