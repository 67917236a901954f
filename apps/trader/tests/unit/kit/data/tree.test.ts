import { describe, expect, test } from 'vitest'
import { nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { ZTreeView } from '@/kit'
import { treeKeyMove, visibleNodes, type TreeNode } from '@/kit/data/tree'

const nodes: TreeNode[] = [
  {
    key: 'fx',
    label: 'Forex',
    children: [
      { key: 'eur', label: 'EURUSD' },
      { key: 'gbp', label: 'GBPUSD', disabled: true },
      { key: 'jpy', label: 'USDJPY' },
    ],
  },
  { key: 'metals', label: 'Metals', children: [{ key: 'xau', label: 'XAUUSD' }] },
  { key: 'idx', label: 'Indices', isAsync: true },
  { key: 'cash', label: 'Cash' },
]

describe('tree keyboard moves', () => {
  const none = new Map<string, TreeNode[]>()
  test.each([
    // expanded, focused, key, move
    [[], 'fx', 'ArrowDown', 'focus metals'],
    [['fx'], 'fx', 'ArrowDown', 'focus eur'],
    [['fx'], 'eur', 'ArrowDown', 'focus jpy'],
    [['fx'], 'jpy', 'ArrowUp', 'focus eur'],
    [[], 'fx', 'ArrowUp', 'none'],
    [[], 'cash', 'ArrowDown', 'none'],
    [[], 'fx', 'ArrowRight', 'expand fx'],
    [['fx'], 'fx', 'ArrowRight', 'focus eur'],
    [[], 'idx', 'ArrowRight', 'expand idx'],
    [[], 'cash', 'ArrowRight', 'none'],
    [['fx'], 'fx', 'ArrowLeft', 'collapse fx'],
    [['fx'], 'jpy', 'ArrowLeft', 'focus fx'],
    [[], 'metals', 'ArrowLeft', 'none'],
    [['fx', 'metals'], 'eur', 'Home', 'focus fx'],
    [['fx', 'metals'], 'eur', 'End', 'focus cash'],
    [[], 'cash', '*', 'expand-siblings fx,metals'],
    [['fx'], 'eur', '*', 'expand-siblings '],
  ])('expanded %j, on %s, %s -> %s', (expanded, focused, key, want) => {
    const set = new Set(expanded)
    const move = treeKeyMove(key, focused, visibleNodes(nodes, set, none), set, none)
    const text = move.kind === 'none' ? 'none' : move.kind === 'expand-siblings' ? `${move.kind} ${move.keys.join(',')}` : `${move.kind} ${move.key}`
    expect(text).toBe(want)
  })

  test('visible rows carry level, parent and position in their set', () => {
    const rows = visibleNodes(nodes, new Set(['fx']), none)
    expect(rows.map((r) => [r.node.key, r.level, r.parentKey, r.posInSet, r.setSize])).toEqual([
      ['fx', 1, null, 1, 4],
      ['eur', 2, 'fx', 1, 3],
      ['gbp', 2, 'fx', 2, 3],
      ['jpy', 2, 'fx', 3, 3],
      ['metals', 1, null, 2, 4],
      ['idx', 1, null, 3, 4],
      ['cash', 1, null, 4, 4],
    ])
  })
})

describe('ZTreeView', () => {
  const item = (w: ReturnType<typeof mount>, key: string) => w.find(`[role=treeitem][data-key="${key}"]`)
  const focusedKey = () => document.activeElement?.getAttribute('data-key')

  test('the tree hands focus to its first row; keys move, open and close rows', async () => {
    const w = mount(ZTreeView, { props: { nodes }, attachTo: document.body })
    expect(w.find('[role=tree]').attributes('tabindex')).toBe('0')
    await w.find('[role=tree]').trigger('focus')
    await nextTick()
    expect(focusedKey()).toBe('fx')
    expect(w.find('[role=tree]').attributes('tabindex')).toBe('-1')
    const press = async (key: string) => {
      await item(w, focusedKey()!).trigger('keydown', { key })
      await nextTick()
    }
    await press('ArrowRight')
    expect(item(w, 'fx').attributes('aria-expanded')).toBe('true')
    await press('ArrowRight')
    expect(focusedKey()).toBe('eur')
    await press('ArrowDown')
    expect(focusedKey()).toBe('jpy')
    await press('ArrowLeft')
    expect(focusedKey()).toBe('fx')
    await press('Enter')
    expect(item(w, 'eur').exists()).toBe(false)
    await press('*')
    expect([item(w, 'eur').exists(), item(w, 'xau').exists()]).toEqual([true, true])
    expect(w.emitted('expand')).toEqual([['fx']])
    expect(w.emitted('collapse')).toEqual([['fx']])
    expect(w.emitted<[Set<string>]>('update:expandedKeys')!.map(([s]) => [...s].sort())).toEqual([['fx'], [], ['fx', 'metals']])
    w.unmount()
  })

  test('a failed load shows the reload control; Enter on it loads again', async () => {
    const pending: { resolve: (n: TreeNode[]) => void; reject: (e: Error) => void }[] = []
    let calls = 0
    const loadChildren = (node: TreeNode) => {
      calls++
      return new Promise<TreeNode[]>((resolve, reject) => pending.push({ resolve, reject })).then((list) =>
        list.map((n) => ({ ...n, key: `${node.key}-${n.key}` })),
      )
    }
    const w = mount(ZTreeView, { props: { nodes, loadChildren }, attachTo: document.body })
    await item(w, 'idx').find('[data-slot=tree-row]').trigger('click')
    expect(item(w, 'idx').find('[role=status]').attributes('aria-label')).toBe('Loading')
    pending.shift()!.reject(new Error('offline'))
    await flushPromises()
    const reload = item(w, 'idx').find('[aria-label="Reload children"]')
    expect(reload.exists()).toBe(true)
    expect(reload.attributes('tabindex')).toBe('0')
    await reload.trigger('keydown', { key: 'Enter' })
    expect(calls).toBe(2)
    pending.shift()!.resolve([{ key: 'us30', label: 'US30' }])
    await flushPromises()
    expect(item(w, 'idx').find('[aria-label="Reload children"]').exists()).toBe(false)
    expect(item(w, 'idx-us30').attributes('aria-level')).toBe('2')
    // a collapse and re-expand uses the loaded children
    await item(w, 'idx').find('[data-slot=tree-chevron]').trigger('click')
    await item(w, 'idx').find('[data-slot=tree-chevron]').trigger('click')
    await flushPromises()
    expect(calls).toBe(2)
    const vm = w.vm as unknown as { reload: (k: string) => Promise<void> }
    const again = vm.reload('idx')
    pending.shift()!.resolve([{ key: 'spx', label: 'SPX' }])
    await again
    await nextTick()
    expect(calls).toBe(3)
    expect([item(w, 'idx-us30').exists(), item(w, 'idx-spx').exists()]).toEqual([false, true])
    w.unmount()
  })

  test.each([
    // mode, expandOnLabelClick, clicks, selected, expanded
    ['none', false, ['fx'], [], ['fx']],
    ['single', false, ['fx', 'cash', 'cash'], ['cash'], []],
    ['single', true, ['fx'], ['fx'], ['fx']],
    ['multiple', false, ['fx', 'cash', 'fx'], ['cash'], []],
  ] as const)('%s mode, expand on label %s: clicks %j', async (mode, expandOnLabelClick, clicks, selected, expanded) => {
    const w = mount(ZTreeView, { props: { nodes, selectionMode: mode, expandOnLabelClick } })
    for (const key of clicks) await item(w, key).find('[data-slot=tree-row]').trigger('click')
    const chosen = w.findAll('[role=treeitem][aria-selected=true]').map((i) => i.attributes('data-key'))
    expect(chosen).toEqual([...selected])
    const open = w.findAll('[role=treeitem][aria-expanded=true]').map((i) => i.attributes('data-key'))
    expect(open).toEqual([...expanded])
    const selects = (w.emitted('select') ?? []).map((e) => e[0])
    expect(selects).toEqual(mode === 'none' ? [] : [...clicks])
  })

  test('disabled rows ignore clicks; multiple mode checkboxes only select', async () => {
    const w = mount(ZTreeView, { props: { nodes, selectionMode: 'multiple', defaultExpandedKeys: new Set(['fx']) } })
    await item(w, 'gbp').find('[data-slot=tree-row]').trigger('click')
    expect(w.emitted('select')).toBeUndefined()
    await item(w, 'metals').find('[role=checkbox]').trigger('click')
    expect(item(w, 'metals').attributes('aria-expanded')).toBe('false')
    expect(w.emitted<[Set<string>]>('update:selectedKeys')!.map(([s]) => [...s])).toEqual([['metals']])
  })

  test('expandAll opens every parent without events; collapseAll closes them', async () => {
    const w = mount(ZTreeView, { props: { nodes } })
    const vm = w.vm as unknown as { expandAll: () => void; collapseAll: () => void }
    vm.expandAll()
    await nextTick()
    expect(w.findAll('[role=treeitem][aria-expanded=true]').map((i) => i.attributes('data-key'))).toEqual(['fx', 'metals', 'idx'])
    expect(w.emitted('expand')).toBeUndefined()
    vm.collapseAll()
    await nextTick()
    expect(w.findAll('[role=treeitem][aria-expanded=true]')).toHaveLength(0)
  })
})
