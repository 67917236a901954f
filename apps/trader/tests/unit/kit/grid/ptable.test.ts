import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import type { GridApi } from 'ag-grid-community'
import { distinctKeys, downloadBlob, loadGrid, PColumn, PTable, readHiddenColumns, SetFilter } from '@/kit/grid'
import { FORMULA_PAYLOADS, formulaCells, readDelimited, withoutApostrophes } from '../../support/spreadsheet'

// The grid library loads with the first table; load it before any test's clock starts.
beforeAll(() => loadGrid(), 120_000)
// The page's root size at the default zoom, as the app's style sheet sets it.
beforeAll(() => { document.documentElement.style.fontSize = '13px' })

const rows = [
  { id: 1, symbol: 'EURUSD', profit: 10, swap: -1 },
  { id: 2, symbol: 'GBPUSD', profit: -5, swap: 0 },
  { id: 3, symbol: 'USDJPY', profit: 2, swap: 3 },
]

async function mountTable(props: Record<string, unknown> = {}, columns?: () => unknown[]) {
  let api: GridApi | undefined
  const wrapper = mount(PTable, {
    attachTo: document.body,
    props: { data: rows, onReady: (a: GridApi) => (api = a), ...props },
    slots: {
      default:
        columns ??
        (() => [
          h(PColumn, { field: 'symbol', header: 'Symbol', filter: 'set', 'min-width': 100 }),
          h(PColumn, { field: 'profit', header: 'Profit', filter: 'number', minWidth: '80' }),
          h(PColumn, { field: 'swap', header: 'Swap' }),
        ]),
    },
  })
  // The grid library loads with the first table.
  await vi.waitFor(() => expect(api).toBeDefined(), { timeout: 15_000 })
  await flushPromises()
  await nextTick()
  return { wrapper, api: api! }
}

afterEach(() => {
  document.body.innerHTML = ''
  localStorage.clear()
})

describe('PTable columns', () => {
  test('PColumn attributes become the grid definitions, in either case style', async () => {
    const { api, wrapper } = await mountTable()
    const defs = api.getColumnDefs()!.map((d) => d as Record<string, unknown>)
    expect(defs.map((d) => [d.colId, d.headerName, d.minWidth])).toEqual([
      ['symbol', 'Symbol', 100],
      ['profit', 'Profit', 80],
      ['swap', 'Swap', undefined],
    ])
    expect(defs[0]!.filter).toBe(SetFilter)
    expect(defs[1]!.filter).toBe('agNumberColumnFilter')
    expect(defs[2]!.filter).toBe(false)
    expect(api.getColumn('symbol')!.getActualWidth()).toBeGreaterThanOrEqual(100)
    wrapper.unmount()
  })

  test('the definitions follow PColumn children that come and go', async () => {
    const showSwap = ref(true)
    const header = ref('Symbol')
    let api: GridApi | undefined
    const wrapper = mount(
      defineComponent({
        setup: () => () =>
          h(PTable, { data: rows, onReady: (a: GridApi) => (api = a) }, {
            default: () => [
              h(PColumn, { field: 'symbol', header: header.value }),
              h('span', 'not a column'),
              showSwap.value ? h(PColumn, { field: 'swap', header: 'Swap' }) : null,
            ],
          }),
      }),
      { attachTo: document.body },
    )
    await vi.waitFor(() => expect(api).toBeDefined(), { timeout: 15_000 })
    const ids = () => api!.getColumnDefs()!.map((d) => `${(d as { colId: string }).colId}:${(d as { headerName: string }).headerName}`)
    expect(ids()).toEqual(['symbol:Symbol', 'swap:Swap'])
    showSwap.value = false
    header.value = 'Instrument'
    await flushPromises()
    expect(ids()).toEqual(['symbol:Instrument'])
    wrapper.unmount()
  })

  test('a non-empty columns list wins over the PColumn children and gets the table editable', async () => {
    const { api, wrapper } = await mountTable({
      editable: true,
      columns: [{ field: 'symbol', headerName: 'S' }, { field: 'profit', editable: false }],
    })
    expect(api.getColumnDefs()!.map((d) => [(d as { field: string }).field, (d as { editable: boolean }).editable])).toEqual([
      ['symbol', true],
      ['profit', false],
    ])
    wrapper.unmount()
  })

  // The hidden-column record under "ptable:cols:<tableId>".
  test.each([
    ['absent', null, ['symbol', 'profit', 'swap']],
    ['unreadable', '{oops', ['symbol', 'profit', 'swap']],
    ['not a list', '{"swap":true}', ['symbol', 'profit', 'swap']],
    ['empty', '[]', ['symbol', 'profit', 'swap']],
    ['listing swap and an unknown id', '["swap","nope"]', ['symbol', 'profit']],
  ])('a record that is %s', async (_name, stored, visible) => {
    if (stored !== null) localStorage.setItem('ptable:cols:positions-history', stored)
    const { api, wrapper } = await mountTable({ tableId: 'positions-history' })
    expect(api.getAllDisplayedColumns().map((c) => c.getColId())).toEqual(visible)
    wrapper.unmount()
  })

  test('flipping a column in the chooser writes the record', async () => {
    const { api, wrapper } = await mountTable({ tableId: 'positions-history', columnToggle: true })
    const vm = wrapper.vm as unknown as { showContextMenu: (e: MouseEvent) => void }
    vm.showContextMenu(new MouseEvent('contextmenu', { clientX: 5, clientY: 5 }))
    await flushPromises()
    const entry = (label: string) =>
      [...document.querySelectorAll('[data-zarn-context-panel] [role="menuitem"]')].find((el) => el.textContent?.includes(label)) as HTMLElement
    entry('Columns').dispatchEvent(new Event('pointerenter'))
    await flushPromises()
    entry('Swap').click()
    await flushPromises()
    expect(localStorage.getItem('ptable:cols:positions-history')).toBe('["swap"]')
    expect(api.getColumn('swap')!.isVisible()).toBe(false)
    expect(entry('Swap').textContent).not.toContain('✓')
    entry('Swap').click()
    await flushPromises()
    expect(localStorage.getItem('ptable:cols:positions-history')).toBe('[]')
    expect(readHiddenColumns(localStorage, 'positions-history')).toEqual([])
    wrapper.unmount()

  })
})

describe('PTable events', () => {
  test('server-side paging reports each page and size once', async () => {
    const many = Array.from({ length: 45 }, (_, i) => ({ id: i + 1, symbol: `S${i}`, profit: i, swap: 0 }))
    const onPageChange = vi.fn()
    const { api, wrapper } = await mountTable({ data: many, serverSide: true, pageSize: 10, onPageChange })
    // The grid reports paging changes after the fact; settle between steps.
    const pages = () => (wrapper.emitted('page') ?? []).map(([p, s]) => `${p}/${s}`)
    await vi.waitFor(() => expect(pages()).toEqual(['1/10']))
    api.paginationGoToPage(2)
    await vi.waitFor(() => expect(pages()).toEqual(['1/10', '3/10']))
    api.paginationGoToPage(2)
    api.refreshCells()
    await wrapper.setProps({ data: [...many] })
    await new Promise((r) => setTimeout(r, 50))
    expect(pages()).toEqual(['1/10', '3/10'])
    await wrapper.setProps({ pageSize: 20 })
    await vi.waitFor(() => expect(pages()).toEqual(['1/10', '3/10', '1/20']))
    expect(onPageChange.mock.calls).toEqual(wrapper.emitted('page'))
    expect(wrapper.find('.ag-paging-panel').classes()).toContain('ag-hidden')
    wrapper.unmount()
  })

  test('cell edits, selection and a right click on a row are reported', async () => {
    const onSelectionChanged = vi.fn()
    const onContextMenu = vi.fn()
    const { api, wrapper } = await mountTable({
      data: rows.map((r) => ({ ...r })),
      editable: true,
      onSelectionChanged,
      onContextMenu,
      contextMenuItems: [{ label: 'Close' }],
    })
    api.getRowNode('1')!.setDataValue('profit', 99)
    await vi.waitFor(() => expect(wrapper.emitted('cell-edit')).toBeDefined())
    expect(wrapper.emitted('cell-edit')).toEqual([[{ rowData: expect.objectContaining({ id: 1 }), field: 'profit', oldValue: 10, newValue: 99 }]])

    api.selectAll()
    await vi.waitFor(() => expect(wrapper.emitted('select')).toBeDefined())
    expect(wrapper.emitted('select')!.at(-1)![0]).toHaveLength(3)
    expect(onSelectionChanged).toHaveBeenCalled()
    await nextTick()
    expect(wrapper.find('[data-ptable-actionbar]').text()).toContain('3 items selected')
    await wrapper.find('[data-ptable-actionbar] button').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-ptable-actionbar]').exists()).toBe(false))

    const cell = wrapper.element.querySelector('.ag-row[row-id="2"] .ag-cell') as HTMLElement
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 3, clientY: 4 })
    cell.dispatchEvent(e)
    await flushPromises()
    expect(wrapper.emitted('contextmenu')).toEqual([[expect.objectContaining({ id: 2 }), e]])
    expect(onContextMenu).toHaveBeenCalledWith(expect.objectContaining({ id: 2 }), e)
    expect(document.querySelector('[data-zarn-context-panel]')!.textContent).toContain('Close')
    wrapper.unmount()
  })

  test('rows added to the same list in place reach the grid', async () => {
    const list = reactive(rows.map((r) => ({ ...r })))
    const { api, wrapper } = await mountTable({ data: list })
    list.push({ id: 4, symbol: 'XAUUSD', profit: 1, swap: 0 })
    await flushPromises()
    await vi.waitFor(() => expect(api.getDisplayedRowCount()).toBe(4))
    expect(api.getRowNode('4')!.data.symbol).toBe('XAUUSD')
    wrapper.unmount()
  })

  test('operations do nothing before the grid exists', () => {
    const wrapper = mount(PTable, { props: { data: rows } })
    const vm = wrapper.vm as unknown as Record<string, (...a: unknown[]) => unknown>
    expect(vm.getSelectedRows!()).toEqual([])
    for (const op of ['exportToCsv', 'exportToExcel', 'copyToClipboard', 'clearSelection', 'selectAll', 'sizeColumnsToFit']) {
      expect(() => vm[op]!()).not.toThrow()
    }
    wrapper.unmount()
  })

  test('a right click with no entries opens no menu but still cancels the browser menu', async () => {
    const { wrapper } = await mountTable()
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    wrapper.element.querySelector('.ag-root-wrapper')!.dispatchEvent(e)
    await flushPromises()
    expect(e.defaultPrevented).toBe(true)
    expect(document.querySelector('[data-zarn-context-panel]')).toBeNull()
    wrapper.unmount()
  })
})

describe('PTable rows off screen', () => {
  const list = (n: number, profit: (i: number) => number) =>
    Array.from({ length: n }, (_, i) => ({ id: i + 1, symbol: `S${i + 1}`, profit: profit(i), swap: 0 }))
  const drawnIds = (api: GridApi) => new Set(api.getRenderedNodes().map((n) => n.id))
  const profits = (api: GridApi) => {
    const out: number[] = []
    api.forEachNodeAfterFilterAndSort((n) => out.push(n.data.profit))
    return out
  }

  async function deferredTable(n = 300) {
    const first = list(n, (i) => i)
    const t = await mountTable({ data: first, deferOffscreen: true })
    await vi.waitFor(() => expect(t.api.getRenderedNodes().length).toBeGreaterThan(0))
    // Every row a new object with new figures, the same rows in the same order.
    const next = list(n, (i) => 1000 - i)
    await t.wrapper.setProps({ data: next })
    await flushPromises()
    return { ...t, first, next }
  }

  test('new objects for the same rows reach the drawn rows only, until the grid reads the others', async () => {
    const { api, wrapper, first, next } = await deferredTable()
    const drawn = drawnIds(api)
    expect(drawn.size).toBeLessThan(300)
    for (const node of api.getRenderedNodes()) expect(node.data).toBe(next[node.rowIndex!])
    expect(drawn.has('300')).toBe(false)
    expect(api.getRowNode('300')!.data).toBe(first[299])
    const cell = wrapper.element.querySelector('.ag-row[row-index="0"] [col-id="profit"]')!
    expect(cell.textContent).toBe('1000')

    // Scrolled to, a row is drawn with its newest object (the grid's own events come later).
    const body = wrapper.element.querySelector('.ag-body-viewport') as HTMLElement
    body.scrollTop = 299 * 40
    body.dispatchEvent(new Event('scroll'))
    await vi.waitFor(() => expect(drawnIds(api).has('300')).toBe(true))
    expect(api.getRowNode('300')!.data).toBe(next[299])

    // Reading the rows hands over the newest of all of them.
    const vm = wrapper.vm as unknown as { getSelectedRows: () => unknown[] }
    api.selectAll()
    expect(vm.getSelectedRows()).toEqual(next)
    api.forEachNode((node) => expect(node.data).toBe(next[node.rowIndex!]))
    wrapper.unmount()
  })

  test('sorting or filtering orders the rows by their newest figures, and then every list is handed over', async () => {
    const { api, wrapper, next } = await deferredTable()
    api.applyColumnState({ state: [{ colId: 'profit', sort: 'asc' }] })
    await flushPromises()
    await vi.waitFor(() => expect(profits(api).slice(0, 3)).toEqual([701, 702, 703]))
    const again = list(300, (i) => i * 2)
    await wrapper.setProps({ data: again })
    await flushPromises()
    expect(profits(api).slice(0, 3)).toEqual([0, 2, 4])
    api.forEachNode((node) => expect(node.data).toBe(again[Number(node.id) - 1]))

    api.applyColumnState({ state: [{ colId: 'profit', sort: null }] })
    api.setFilterModel({ profit: { filterType: 'number', type: 'lessThan', filter: 10 } })
    await flushPromises()
    await wrapper.setProps({ data: list(300, (i) => 300 - i) })
    await flushPromises()
    expect(profits(api)).toEqual([9, 8, 7, 6, 5, 4, 3, 2, 1])
    expect(next).toHaveLength(300)
    wrapper.unmount()
  })

  test('a list with other rows, or changed in place, is handed over whole', async () => {
    const { api, wrapper, next } = await deferredTable()
    const fewer = next.slice(1).map((r) => ({ ...r, profit: -r.id }))
    await wrapper.setProps({ data: fewer })
    await flushPromises()
    expect(api.getDisplayedRowCount()).toBe(299)
    api.forEachNode((node) => expect(node.data).toBe(fewer[node.rowIndex!]))

    const live = reactive(fewer.map((r) => ({ ...r })))
    await wrapper.setProps({ data: live })
    await flushPromises()
    live.splice(0, 1, { id: 500, symbol: 'NEW', profit: 5, swap: 0 })
    await flushPromises()
    await vi.waitFor(() => expect(api.getRowNode('500')?.rowIndex).toBe(0))
    expect(api.getRowNode('2')).toBeUndefined()
    wrapper.unmount()
  })
})

describe('PTable infinite scroll and states', () => {
  // The grid body's scroll metrics, as the browser would report them.
  function scrollTo(wrapper: ReturnType<typeof mount>, top: number) {
    const viewport = wrapper.element.querySelector('.ag-body-viewport') as HTMLElement
    Object.defineProperty(viewport, 'scrollHeight', { configurable: true, value: 1000 })
    Object.defineProperty(viewport, 'clientHeight', { configurable: true, value: 300 })
    Object.defineProperty(viewport, 'scrollTop', { configurable: true, value: top })
    viewport.dispatchEvent(new Event('scroll'))
  }

  test.each([
    ['far from the end', 500, {}, 0],
    ['under 100 px from the end', 650, {}, 1],
    ['near the end while a page loads', 650, { loadingMore: true }, 0],
    ['near the end while loading', 650, { loading: true }, 0],
    ['near the end with nothing more', 650, { hasMore: false }, 0],
  ])('scrolled %s', async (_name, top, extra, count) => {
    const { wrapper } = await mountTable({ infiniteScroll: true, ...extra })
    scrollTo(wrapper, top)
    expect(wrapper.emitted('load-more') ?? []).toHaveLength(count)
    wrapper.unmount()
  })

  test('the scroll listener goes with the table', async () => {
    const { wrapper } = await mountTable({ infiniteScroll: true })
    const viewport = wrapper.element.querySelector('.ag-body-viewport') as HTMLElement
    const spy = vi.spyOn(viewport, 'removeEventListener')
    wrapper.unmount()
    expect(spy.mock.calls.some(([type]) => type === 'scroll')).toBe(true)
  })

  test.each([
    [[], false, 'No data'],
    [[], true, null],
    [rows, false, null],
  ])('empty state with %j rows, loading %s', async (data, loading, text) => {
    const { wrapper } = await mountTable({ data, loading })
    const empty = wrapper.find('[data-ptable-empty]')
    expect(empty.exists() ? empty.text() : null).toBe(text === null ? null : 'No dataThere are no records to display')
    expect(wrapper.find('.ptable-veil').exists()).toBe(loading)
    wrapper.unmount()
  })

  test('rows that arrive while the grid starts reach it', async () => {
    let api: GridApi | undefined
    const wrapper = mount(PTable, { attachTo: document.body, props: { data: [], onReady: (a: GridApi) => (api = a) } })
    await wrapper.setProps({ data: rows })
    await vi.waitFor(() => expect(api).toBeDefined(), { timeout: 15_000 })
    expect(api!.getDisplayedRowCount()).toBe(3)
    wrapper.unmount()
  })

  test('shows the veil, not the empty state, until the grid has started', async () => {
    const wrapper = mount(PTable, { attachTo: document.body, props: { data: [] } })
    expect(wrapper.find('.ptable-veil').exists()).toBe(true)
    expect(wrapper.find('[data-ptable-empty]').exists()).toBe(false)
    await vi.waitFor(() => expect(wrapper.find('[data-ptable-empty]').exists()).toBe(true), { timeout: 15_000 })
    expect(wrapper.find('.ptable-veil').exists()).toBe(false)
    wrapper.unmount()
  })

  test.each([
    [{ searchable: true }, 'calc(100% - 2.25rem)'],
    [{}, '100%'],
    [{ searchable: true, height: '400px' }, '400px'],
  ])('grid height with %j is %s', async (extra, height) => {
    const { wrapper } = await mountTable(extra)
    expect((wrapper.find('.ptable-grid').element as HTMLElement).style.height).toBe(height)
    wrapper.unmount()
  })
})

describe('PTable exports', () => {
  test('neither its CSV, read with "," or ";", nor its copied rows run what a row carries', async () => {
    const data = FORMULA_PAYLOADS.map((p, i) => ({ id: i + 1, symbol: p, profit: i, swap: p }))
    const { wrapper } = await mountTable({ data })
    let blob: Blob | undefined
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => ((blob = b as Blob), 'blob:test'))
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined)
    const writeText = vi.fn((_: string) => Promise.resolve())
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    const vm = wrapper.vm as unknown as { exportToCsv: () => void; copyToClipboard: () => void }

    vm.exportToCsv()
    const csv = await blob!.text()
    for (const separator of [',', ';']) expect(formulaCells(csv, separator), separator).toEqual([])
    expect(readDelimited(csv, ',').slice(1).map((r) => withoutApostrophes(r[0]!))).toEqual(FORMULA_PAYLOADS)

    vm.copyToClipboard()
    const pasted = writeText.mock.calls[0]![0]
    expect(formulaCells(pasted, '\t')).toEqual([])
    expect(readDelimited(pasted, '\t').map((r) => r.length)).toEqual(Array(data.length + 1).fill(3))
    vi.unstubAllGlobals()
    wrapper.unmount()
  })
})

test('a download address is released only after the download has begun', () => {
  vi.useFakeTimers()
  const create = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x')
  const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
  const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    expect([this.href, this.download]).toEqual(['blob:x', 'export.xls'])
  })
  downloadBlob(new Blob(['x']), 'export.xls')
  expect(create).toHaveBeenCalledTimes(1)
  expect(click).toHaveBeenCalledTimes(1)
  expect(revoke).not.toHaveBeenCalled()
  vi.advanceTimersByTime(1000)
  expect(revoke).not.toHaveBeenCalled()
  vi.runAllTimers()
  expect(revoke).toHaveBeenCalledWith('blob:x')
  expect(document.querySelector('a[download]')).toBeNull()
  vi.useRealTimers()
})

describe('set filter values', () => {
  test.each([
    [[3, 10, 2, 10], ['2', '3', '10']],
    [['b', null, 'a', undefined, 'B'], ['a', 'b', 'B', '']],
    [['item 10', 'item 9'], ['item 9', 'item 10']],
  ])('%j lists %j', (values, keys) => {
    expect(distinctKeys(values)).toEqual(keys)
  })
})
