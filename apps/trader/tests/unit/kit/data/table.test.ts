import { describe, expect, test, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { ZTable } from '@/kit'
import {
  applySortClick,
  buildTableCsv,
  chooseInMultiple,
  sortRows,
  stickyPlaces,
  type SortDescriptor,
  type TableColumn,
} from '@/kit/data/table'
import { FORMULA_PAYLOADS, formulaCells, readDelimited, withoutApostrophes } from '../../support/spreadsheet'

describe('sorting', () => {
  const one = (values: unknown[], direction: 'asc' | 'desc') =>
    sortRows(values.map((v, i) => ({ id: i, v })), [{ column: 'v', direction }]).map((r) => r.v)
  test.each([
    [[10, null, 2], 'asc', [null, 2, 10]],
    [[10, null, 2], 'desc', [10, 2, null]],
    [[undefined, 3, null, 1], 'asc', [undefined, null, 1, 3]],
    [['b', 'B', 'a'], 'asc', ['B', 'a', 'b']],
    [[9, 10, 100], 'asc', [9, 10, 100]],
  ] as const)('%j %s -> %j', (values, direction, want) => {
    expect(one([...values], direction)).toEqual(want)
  })

  test('ties fall through to the next descriptor; full ties keep the given order', () => {
    const rows = [
      { id: 1, sym: 'EURUSD', qty: 2 },
      { id: 2, sym: 'AUDUSD', qty: 1 },
      { id: 3, sym: 'EURUSD', qty: 1 },
      { id: 4, sym: 'EURUSD', qty: 2 },
    ]
    const by = (list: SortDescriptor[]) => sortRows(rows, list).map((r) => r.id)
    expect(by([{ column: 'sym', direction: 'asc' }, { column: 'qty', direction: 'desc' }])).toEqual([2, 1, 4, 3])
    expect(by([{ column: 'sym', direction: null }, { column: 'qty', direction: 'asc' }])).toEqual([2, 3, 1, 4])
    expect(by([])).toEqual([1, 2, 3, 4])
  })

  test('header activations cycle a column and Shift moves it to the lowest priority', () => {
    let list: SortDescriptor[] = []
    const steps: [string, boolean, SortDescriptor[]][] = [
      ['a', false, [{ column: 'a', direction: 'asc' }]],
      ['a', false, [{ column: 'a', direction: 'desc' }]],
      ['a', false, []],
      ['a', false, [{ column: 'a', direction: 'asc' }]],
      ['b', true, [{ column: 'a', direction: 'asc' }, { column: 'b', direction: 'asc' }]],
      ['a', true, [{ column: 'b', direction: 'asc' }, { column: 'a', direction: 'desc' }]],
      ['a', true, [{ column: 'b', direction: 'asc' }]],
      ['c', false, [{ column: 'c', direction: 'asc' }]],
    ]
    for (const [column, additive, want] of steps) {
      list = applySortClick(list, column, additive)
      expect(list).toEqual(want)
    }
  })
})

describe('range selection', () => {
  const order = ['r1', 'r2', 'r3', 'r4', 'r5', 'r6']
  const run = (clicks: [string, boolean][], disabled: string[] = []) => {
    let state = { selected: new Set<string>(), anchor: null as string | null }
    for (const [key, range] of clicks) state = chooseInMultiple(state, key, range, order, new Set(disabled))
    return { selected: [...state.selected].sort(), anchor: state.anchor }
  }
  test.each([
    ['a range from the anchor', [['r2', false], ['r5', true]], [], ['r2', 'r3', 'r4', 'r5'], 'r2'],
    ['a shorter range keeps the anchor selected', [['r2', false], ['r5', true], ['r3', true]], [], ['r2', 'r3', 'r4', 'r5'], 'r2'],
    ['a deselected anchor clears its range', [['r2', false], ['r5', true], ['r2', false], ['r4', true]], [], ['r5'], 'r2'],
    ['a range upward', [['r5', false], ['r3', true]], [], ['r3', 'r4', 'r5'], 'r5'],
    ['disabled rows inside a range stay out', [['r1', false], ['r4', true]], ['r3'], ['r1', 'r2', 'r4'], 'r1'],
    ['no anchor: Shift just toggles', [['r4', true]], [], ['r4'], 'r4'],
    ['a disabled row is never chosen', [['r3', false]], ['r3'], [], null],
  ] as const)('%s', (_name, clicks, disabled, want, anchor) => {
    const got = run(clicks.map(([k, r]) => [k, r]), [...disabled])
    expect(got.selected).toEqual(want)
    expect(got.anchor).toBe(anchor)
  })
  test('an anchor that became disabled gives no range', () => {
    const got = chooseInMultiple({ selected: new Set(['r2']), anchor: 'r2' }, 'r4', true, order, new Set(['r2']))
    expect([[...got.selected].sort(), got.anchor]).toEqual([['r2', 'r4'], 'r4'])
  })
})

test('sticky offsets run over the special columns, then the sticky widths', () => {
  const cols: TableColumn[] = [
    { key: 'a', label: 'A', sticky: 'left', width: 100 },
    { key: 'b', label: 'B', sticky: 'left', width: '8rem' },
    { key: 'c', label: 'C' },
    { key: 'd', label: 'D', sticky: 'right', width: 80 },
    { key: 'e', label: 'E', sticky: 'right', width: 60 },
  ]
  const width = (c: TableColumn) => (typeof c.width === 'number' ? c.width : 120)
  const places = Object.fromEntries(stickyPlaces(cols, width, { expand: true, select: true }))
  expect(places).toEqual({
    $expand: { side: 'left', offset: 0, edge: false },
    $select: { side: 'left', offset: 40, edge: false },
    a: { side: 'left', offset: 88, edge: false },
    b: { side: 'left', offset: 188, edge: true },
    e: { side: 'right', offset: 0, edge: false },
    d: { side: 'right', offset: 60, edge: true },
  })
  // Without a left-sticky column the special columns scroll.
  const right = [...stickyPlaces(cols.slice(2), width, { expand: true, select: true }).keys()]
  expect(right.sort()).toEqual(['d', 'e'])
})

describe('CSV text', () => {
  const cols: TableColumn[] = [
    { key: 'sym', label: 'Symbol' },
    { key: 'note', label: 'Note, free' },
    { key: 'qty', label: 'Qty' },
  ]
  test('quotes, byte-order mark, CR LF and empty absent values', () => {
    const text = buildTableCsv(cols, [
      { sym: 'EURUSD', note: 'said "hi", then left', qty: 2 },
      { sym: 'XAUUSD', note: 'two\nlines', qty: null },
    ])
    expect(text).toBe('\uFEFFSymbol,"Note, free",Qty\r\nEURUSD,"said ""hi"", then left",2\r\nXAUUSD,"two\nlines",')
  })
  test.each([
    ['=1+1', "'=1+1"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['+cmd', "'+cmd"],
    ['-cmd', "'-cmd"],
    ['\tx', '"\tx"'],
    ['\r=x', `"\r'=x"`],
    ['x;=1', `"x;'=1"`],
    ['-12.5', '-12.5'],
    [-3, '-3'],
  ])('a cell %j is written as %j', (value, want) => {
    expect(buildTableCsv([{ key: 'v', label: 'V' }], [{ v: value }]).split('\r\n')[1]).toBe(want)
  })
  test.each([',', ';'])('read with "%s", no cell runs as a formula', (separator) => {
    const text = buildTableCsv(cols, FORMULA_PAYLOADS.map((p) => ({ sym: p, note: p, qty: 1 })))
    expect(formulaCells(text, separator)).toEqual([])
    if (separator === ',') expect(readDelimited(text, ',').slice(1).map((r) => withoutApostrophes(r[1]!))).toEqual(FORMULA_PAYLOADS)
  })
})

// ---- component ----------------------------------------------------------

const columns: TableColumn[] = [
  { key: 'sym', label: 'Symbol', sortable: true },
  { key: 'qty', label: 'Qty', sortable: true, align: 'right', width: 100, minWidth: 60, maxWidth: 130 },
  { key: 'side', label: 'Side' },
]
const rows = [
  { id: 1, sym: 'EURUSD', qty: 3, side: 'Buy' },
  { id: 2, sym: 'AUDUSD', qty: 1, side: 'Sell' },
  { id: 3, sym: 'GBPUSD', qty: 5, side: 'Buy' },
  { id: 4, sym: 'CADJPY', qty: 2, side: 'Sell' },
  { id: 5, sym: 'NZDUSD', qty: 4, side: 'Buy' },
]
type Props = InstanceType<typeof ZTable>['$props']
const table = (props: Partial<Props> = {}) =>
  mount(ZTable, { props: { columns, rows, ...props } as Props, attachTo: document.body })
const shownIds = (w: ReturnType<typeof table>) => w.findAll('tbody tr[data-key]').map((r) => r.attributes('data-key'))
const header = (w: ReturnType<typeof table>, key: string) => w.find(`th[data-column="${key}"]`)

describe('ZTable', () => {
  test('header clicks sort, cycle and report; the header shows the direction', async () => {
    const w = table()
    const icon = () => header(w, 'qty').find('[data-sort-icon]').attributes('data-sort-icon')
    expect(icon()).toBe('none')
    await header(w, 'qty').trigger('click')
    expect(shownIds(w)).toEqual(['2', '4', '1', '5', '3'])
    expect([icon(), header(w, 'qty').attributes('aria-sort')]).toEqual(['asc', 'ascending'])
    await header(w, 'qty').trigger('keydown', { key: 'Enter' })
    expect(shownIds(w)).toEqual(['3', '5', '1', '4', '2'])
    await header(w, 'qty').trigger('keydown', { key: ' ' })
    expect(shownIds(w)).toEqual(['1', '2', '3', '4', '5'])
    expect(w.emitted('sortChange')).toEqual([
      [{ column: 'qty', direction: 'asc' }],
      [{ column: 'qty', direction: 'desc' }],
      [{ column: '', direction: null }],
    ])
    await header(w, 'side').trigger('click')
    expect(w.emitted('sortChange')).toHaveLength(3)
  })

  test('multi-sort shows priority badges only with more than one sort', async () => {
    const w = table({ multiSort: true })
    const badges = () =>
      w.findAll('[data-slot=sort-priority]').map((b) => [b.element.closest('th')!.dataset.column, b.text(), b.attributes('aria-label')])
    await header(w, 'sym').trigger('click')
    expect(badges()).toEqual([])
    await header(w, 'qty').trigger('click', { shiftKey: true })
    expect(badges()).toEqual([['sym', '1', 'Sort priority 1'], ['qty', '2', 'Sort priority 2']])
    await header(w, 'sym').trigger('click', { shiftKey: true })
    expect(badges()).toEqual([['sym', '2', 'Sort priority 2'], ['qty', '1', 'Sort priority 1']])
    expect(header(w, 'sym').attributes('aria-sort')).toBe('descending')
    await header(w, 'sym').trigger('click', { shiftKey: true })
    expect(badges()).toEqual([])
    expect(w.emitted('sortChange')!.at(-1)).toEqual([[{ column: 'qty', direction: 'asc' }]])
  })

  test('an owner-controlled sort shows what the owner passes', async () => {
    const w = table({ sortDescriptor: { column: 'sym', direction: 'asc' }, manualSort: false })
    expect(shownIds(w)).toEqual(['2', '4', '1', '3', '5'])
    await header(w, 'sym').trigger('click')
    expect(shownIds(w)).toEqual(['2', '4', '1', '3', '5'])
    await w.setProps({ sortDescriptor: { column: 'sym', direction: 'desc' } })
    expect(shownIds(w)).toEqual(['5', '3', '1', '4', '2'])
  })

  test('Shift ranges follow the shown order, and the header box follows the selection', async () => {
    const w = table({ selectionMode: 'multiple', defaultSortDescriptor: { column: 'qty', direction: 'asc' }, disabledKeys: new Set(['5']) })
    const cell = (id: string) => w.find(`tr[data-key="${id}"] td:nth-child(2)`)
    const all = () => w.find('thead [role=checkbox]').attributes('aria-checked')
    // shown: 2, 4, 1, 5 (disabled), 3
    await cell('4').trigger('click')
    await cell('3').trigger('click', { shiftKey: true })
    expect([...w.emitted<[Set<string>]>('selectionChange')!.at(-1)![0]].sort()).toEqual(['1', '3', '4'])
    expect(all()).toBe('mixed')
    await w.find('thead [role=checkbox]').trigger('click')
    expect([...w.emitted<[Set<string>]>('selectionChange')!.at(-1)![0]].sort()).toEqual(['1', '2', '3', '4'])
    expect(all()).toBe('true')
    await w.find('thead [role=checkbox]').trigger('click')
    expect(w.emitted<[Set<string>]>('selectionChange')!.at(-1)![0].size).toBe(0)
    await cell('5').trigger('click')
    expect(w.emitted('selectionChange')).toHaveLength(4)
  })

  test('single selection and row actions', async () => {
    const single = table({ selectionMode: 'single' })
    const cell = (w: ReturnType<typeof table>, id: string) => w.find(`tr[data-key="${id}"] td`)
    await cell(single, '2').trigger('click')
    await cell(single, '3').trigger('click')
    await cell(single, '3').trigger('click')
    expect(single.emitted<[Set<string>]>('selectionChange')!.map(([s]) => [...s])).toEqual([['2'], ['3'], []])
    expect(single.emitted('rowAction')).toBeUndefined()

    const plain = table({ disabledKeys: new Set(['1']) })
    await cell(plain, '2').trigger('click')
    await cell(plain, '1').trigger('click')
    await cell(plain, '4').trigger('keydown', { key: 'Enter' })
    expect(plain.emitted('rowAction')).toEqual([['2'], ['4']])
  })

  test('arrow keys, Home and End move the one focusable cell', async () => {
    const w = table({ expandable: true })
    const focused = () => w.findAll('td[tabindex="0"]').map((c) => c.attributes('data-cell'))
    expect(focused()).toEqual(['0:0'])
    const steps: [string, Record<string, boolean>, string][] = [
      ['ArrowRight', {}, '0:1'],
      ['ArrowDown', {}, '1:1'],
      ['End', {}, '1:3'],
      ['ArrowRight', {}, '1:3'],
      ['End', { ctrlKey: true }, '4:3'],
      ['ArrowDown', {}, '4:3'],
      ['Home', {}, '4:0'],
      ['ArrowUp', {}, '3:0'],
      ['Home', { metaKey: true }, '0:0'],
      ['ArrowLeft', {}, '0:0'],
    ]
    for (const [key, mods, want] of steps) {
      await w.find('td[tabindex="0"]').trigger('keydown', { key, ...mods })
      await nextTick()
      expect(focused(), `${key}`).toEqual([want])
      expect(document.activeElement?.getAttribute('data-cell')).toBe(want)
    }
    w.unmount()
  })

  test('Enter in the expansion column opens the row below it; the button closes it', async () => {
    const w = table({ expandable: true })
    await w.find('td[data-cell="1:0"]').trigger('keydown', { key: 'Enter' })
    expect(w.emitted<[Set<string>]>('expansionChange')!.map(([s]) => [...s])).toEqual([['2']])
    const extra = w.find('tr[data-slot=expanded-row]')
    expect(extra.attributes('data-key')).toBe('2')
    expect(extra.text()).toContain('"sym": "AUDUSD"')
    const button = w.find('tr[data-key="2"] button')
    expect(button.attributes('aria-label')).toBe('Collapse row')
    await button.trigger('click')
    expect(w.find('tr[data-slot=expanded-row]').exists()).toBe(false)
    expect(w.find('tr[data-key="2"] button').attributes('aria-label')).toBe('Expand row')
  })

  test('resize handles step by key and follow the pointer within the bounds', async () => {
    const w = table({ allowsResizing: true })
    const handle = () => header(w, 'qty').find('[role=separator]')
    const width = () => Number(handle().attributes('aria-valuenow'))
    expect(handle().attributes('aria-label')).toBe('Resize column Qty')
    const keys: [Record<string, unknown>, number][] = [
      [{ key: 'ArrowRight' }, 108],
      [{ key: 'ArrowRight', shiftKey: true }, 109],
      [{ key: 'ArrowLeft', ctrlKey: true }, 85],
      [{ key: 'ArrowRight', metaKey: true }, 109],
      [{ key: 'ArrowRight', ctrlKey: true }, 130],
    ]
    for (const [event, want] of keys) {
      await handle().trigger('keydown', event)
      expect(width()).toBe(want)
    }
    expect(header(w, 'qty').attributes('style')).toContain('width: 130px')
    await handle().trigger('pointerdown', { clientX: 500, pointerId: 1 })
    await handle().trigger('pointermove', { clientX: 400, pointerId: 1 })
    expect(width()).toBe(60)
    await handle().trigger('pointermove', { clientX: 490, pointerId: 1 })
    expect(width()).toBe(120)
    await handle().trigger('pointerup', { pointerId: 1 })
    await handle().trigger('pointermove', { clientX: 700, pointerId: 1 })
    expect(width()).toBe(120)
    expect(w.emitted('sortChange')).toBeUndefined()
  })

  test('hidden columns, CSV export of the shown order, loading and empty states', async () => {
    const w = table({ defaultSortDescriptor: { column: 'qty', direction: 'desc' } })
    ;(w.vm as unknown as { toggleColumn: (k: string) => void }).toggleColumn('side')
    await nextTick()
    expect(w.emitted<[Set<string>]>('update:hiddenColumns')!.map(([s]) => [...s])).toEqual([['side']])
    expect(w.findAll('th').map((t) => t.attributes('data-column'))).toEqual(['sym', 'qty'])

    let blob: Blob | undefined
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => ((blob = b as Blob), 'blob:test'))
    const anchors: HTMLAnchorElement[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) { anchors.push(this) })
    const vm = w.vm as unknown as { exportCSV: (o?: { filename?: string; includeHidden?: boolean }) => void }
    vm.exportCSV()
    expect(anchors[0]!.download).toBe('table.csv')
    expect(blob!.type).toBe('text/csv;charset=utf-8;')
    expect(await blob!.text()).toBe('\uFEFFSymbol,Qty\r\nGBPUSD,5\r\nNZDUSD,4\r\nEURUSD,3\r\nCADJPY,2\r\nAUDUSD,1')
    vm.exportCSV({ filename: 'all.csv', includeHidden: true })
    expect(anchors[1]!.download).toBe('all.csv')
    expect((await blob!.text()).split('\r\n').slice(0, 2)).toEqual(['\uFEFFSymbol,Qty,Side', 'GBPUSD,5,Buy'])

    await w.setProps({ isLoading: true, loadingRows: 3 })
    expect(w.findAll('tr[data-slot=skeleton-row]')).toHaveLength(3)
    await w.setProps({ isLoading: false, rows: [], emptyContent: 'Nothing here' })
    expect(w.find('tr[data-slot=empty-row]').text()).toBe('Nothing here')
    expect(w.find('tr[data-slot=empty-row] td').attributes('colspan')).toBe('2')
  })

  test('right-clicks report the row or the column with the event', async () => {
    const w = table()
    await w.find('tr[data-key="3"] td').trigger('contextmenu')
    await header(w, 'sym').trigger('contextmenu')
    expect((w.emitted('rowContextMenu')![0] as unknown[])[0]).toEqual(rows[2])
    expect((w.emitted('columnContextMenu')![0] as unknown[])[0]).toEqual(columns[0])
    expect((w.emitted('rowContextMenu')![0] as unknown[])[1]).toBeInstanceOf(Event)
  })
})
