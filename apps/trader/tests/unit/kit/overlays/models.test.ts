import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import {
  createTooltipTimer, filterCommands, groupCommands, itemKey, nextSelection, normalizeTooltipValue, shortcutKeys,
  type CommandItem,
} from '@/kit/overlays/models'

describe('command palette', () => {
  const items: CommandItem[] = [
    { key: '1', label: 'Settings', group: 'App' },
    { key: '2', label: 'Open chart', group: 'Charts' },
    { key: '3', label: 'Reset layout' },
    { key: '4', label: 'SET alert', group: 'App' },
    { key: '5', label: 'Upset', group: 'Charts' },
  ]
  test('filter keeps the given order without regard to case', () => {
    expect(filterCommands(items, 'set').map((i) => i.key)).toEqual(['1', '3', '4', '5'])
    expect(filterCommands(items, '')).toHaveLength(5)
  })
  test('groups come in the order they first occur, ungrouped items in place', () => {
    const groups = groupCommands(items)
    expect(groups.map((g) => g.title)).toEqual(['App', 'Charts', undefined])
    expect(groups[0].items.map((r) => [r.item.key, r.index])).toEqual([['1', 0], ['4', 3]])
  })
  test('shortcut parts are split at + and trimmed', () => {
    expect(shortcutKeys('Ctrl + Shift+K')).toEqual(['Ctrl', 'Shift', 'K'])
    expect(shortcutKeys(undefined)).toEqual([])
  })
})

test.each([
  ['single', [], 'a', ['a']],
  ['single', ['a'], 'a', []],
  ['single', ['a'], 'b', ['b']],
  ['multiple', ['a'], 'b', ['a', 'b']],
  ['multiple', ['a', 'b'], 'a', ['b']],
] as const)('%s selection of %j choosing %s gives %j', (mode, cur, id, out) => {
  expect([...nextSelection(mode, new Set(cur), id)]).toEqual(out)
})

test.each([
  [{ key: 'k', label: 'L' }, 'k'],
  [{ label: 'L' }, 'L'],
  [{}, ''],
])('context item %j reports key %j', (item, key) => {
  expect(itemKey(item)).toBe(key)
})

describe('tooltip', () => {
  beforeEach(() => { vi.useFakeTimers() })
  afterEach(() => { vi.useRealTimers() })

  function setup(opts = {}) {
    const shown: boolean[] = []
    const o = { delay: 200, closeDelay: 150, disabled: false, ...opts }
    const t = createTooltipTimer(() => o, (v) => shown.push(v))
    return { t, shown }
  }

  test('shows after the delay and hides after the close delay', () => {
    const { t, shown } = setup()
    t.enter()
    vi.advanceTimersByTime(199)
    expect(shown).toEqual([])
    vi.advanceTimersByTime(1)
    expect(shown).toEqual([true])
    t.leave()
    vi.advanceTimersByTime(149)
    expect(shown).toEqual([true])
    vi.advanceTimersByTime(1)
    expect(shown).toEqual([true, false])
  })

  test('leaving within the delay never shows; entering again within the close delay keeps it', () => {
    const { t, shown } = setup()
    t.enter()
    vi.advanceTimersByTime(150)
    t.leave()
    vi.advanceTimersByTime(1000)
    expect(shown).toEqual([false])
    t.enter()
    vi.advanceTimersByTime(200)
    t.leave()
    vi.advanceTimersByTime(100)
    t.enter()
    vi.advanceTimersByTime(1000)
    expect(shown).toEqual([false, true, true])
  })

  test('focus shows at once, blur hides at once; disabled ignores both enter and focus', () => {
    const { t, shown } = setup()
    t.focus()
    t.hideNow()
    expect(shown).toEqual([true, false])
    const d = setup({ disabled: true })
    d.t.enter()
    d.t.focus()
    vi.advanceTimersByTime(1000)
    expect(d.shown).toEqual([])
  })

  test.each([
    ['Save', {}, { content: 'Save' }],
    [undefined, {}, { content: '' }],
    [{ content: 'x', placement: 'top' }, { 'bottom-end': true }, { content: 'x', placement: 'bottom-end' }],
    [{ content: 'x', placement: 'top' }, { foo: true }, { content: 'x', placement: 'top' }],
  ] as const)('directive value %j with modifiers %j', (value, mods, out) => {
    expect(normalizeTooltipValue(value as never, mods)).toEqual(out)
  })
})
