import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { AlertsToast, bus, setWidgetLookup, useAuthStore, type HttpRequest } from '@/core'
import { toastList } from '@/kit'
import { loadGrid, PTable, type PTableMenuItem } from '@/kit/grid'
import { HistoricalWidget } from '@/trading/history'
import { closeMarketWindow, freshMarketWindow } from '../support/marketWindow'

// The grid library loads with the first table; load it before any test's clock starts.
beforeAll(() => loadGrid(), 120_000)

// Mounting the grid takes a while on a loaded machine.
const SLOW = 30_000
const WAIT = { timeout: 15_000 }

const SYMBOLS = [{ id: 1, code: 'EURUSD', display_name: 'EUR/USD' }, { id: 3, code: 'GBPUSD', display_name: 'GBP/USD' }]

const position = (id: number) => ({
  id, symbol_code: 'EURUSD', side: id % 2, qty: '0', initial_qty: '0.10', avg_price: '1.1', exit_avg: '1.2',
  cum_swap: '0', cum_commission: '0.5', realized_pnl: id % 2 ? '-2.50' : '10', opened_at: '2025-03-07T09:00:00Z',
  closed_at: '2025-03-07T10:00:00Z', close_reason: 'manual',
})
const page = (from: number, n: number) => ({ positions: Array.from({ length: n }, (_, i) => position(from + i)) })

let w: VueWrapper | null = null
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
  toastList.value = []
  setWidgetLookup(null)
  closeMarketWindow()
})

type Pages = (p: Record<string, unknown>) => unknown
function open(pages: Pages) {
  const net = freshMarketWindow((req: HttpRequest) => {
    if (req.url === '/md/symbols') return { data: { items: SYMBOLS } }
    if (req.url.startsWith('/positions/history')) {
      const answer = pages(req.params ?? {})
      return answer instanceof Error ? answer : { data: answer }
    }
    return { data: [] }
  })
  useAuthStore().loggedUser = { id: 7 }
  w = mount(HistoricalWidget, { attachTo: document.body, global: { plugins: [AlertsToast] } })
  const history = () => net.requests.filter((r) => r.url.startsWith('/positions/history')).map((r) => r.params ?? {})
  return { net, history }
}

const grid = () => w!.findComponent(PTable)
const text = () => document.body.textContent ?? ''
const testId = (id: string) => document.body.querySelector(`[data-testid="${id}"]`) as HTMLElement
const menu = (label: string) => (grid().props('contextMenuItems') as PTableMenuItem[]).find((i) => i.label === label)!
const moreAsked = async () => {
  grid().vm.$emit('load-more')
  await flushPromises()
}

// Through the filter panel as a trader uses it.
async function chooseSymbol(label: string) {
  if (!document.body.querySelector('[data-testid="history-filter-panel"]')) testId('history-filters-toggle').click()
  await nextTick()
  testId('history-filter-panel').querySelector<HTMLElement>('[data-pselect-trigger]')!.click()
  await nextTick()
  ;[...document.body.querySelectorAll<HTMLElement>('[data-pselect-list] [role="option"]')].find((o) => o.textContent === label)!.click()
  await flushPromises()
}
async function typeDate(picker: 'history-from' | 'history-to', day: string, month: string, year: string) {
  if (!document.body.querySelector('[data-testid="history-filter-panel"]')) testId('history-filters-toggle').click()
  await nextTick()
  for (const [segment, digits] of [['day', day], ['month', month], ['year', year]] as const) {
    const el = testId(picker).querySelector<HTMLElement>(`[data-segment="${segment}"]`)!
    for (const key of digits) {
      el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
      await nextTick()
    }
  }
  await flushPromises()
}

describe('paging the history', () => {
  it('loads the symbols, then page 1; a full page lets the grid ask for more and a short one ends it', async () => {
    const { net, history } = open((p) => (p.page === 1 ? page(1, 50) : p.page === 2 ? page(51, 12) : page(63, 50)))
    await vi.waitFor(() => expect(history()).toHaveLength(1), WAIT)
    expect(net.requests[0]!.url).toBe('/md/symbols')
    expect(history()[0]).toEqual({ id: 7, page: 1, page_size: 50, sort_by: 'closed_at', sort_order: 'desc' })
    await vi.waitFor(() => expect(testId('history-count').textContent).toBe('50 trades'), WAIT)
    expect(grid().props('hasMore')).toBe(true)

    await moreAsked()
    expect(history().map((p) => p.page)).toEqual([1, 2])
    expect(testId('history-count').textContent).toBe('62 trades')
    expect(grid().props('hasMore')).toBe(false)
    await moreAsked()
    expect(history()).toHaveLength(2)

    // 31 buys of 10 and 31 sells of -2.50, 0.50 commission each.
    expect(testId('total-count').textContent).toBe('62')
    expect(testId('total-pnl').textContent).toBe('232.50')
    expect(testId('total-commission').textContent).toBe('31.00')
    expect(testId('total-volume').textContent).toBe('6.20')
  }, SLOW)

  it('ends the paging on an empty page and on a failed one, and keeps the rows it has', async () => {
    for (const later of [() => ({ positions: [] }), () => new Error('boom')]) {
      const { history } = open((p) => (p.page === 1 ? page(1, 50) : later()))
      await vi.waitFor(() => expect(testId('history-count').textContent).toBe('50 trades'), WAIT)
      await moreAsked()
      await moreAsked()
      expect(history().map((p) => p.page)).toEqual([1, 2])
      expect(testId('history-count').textContent).toBe('50 trades')
      w!.unmount()
      w = null
      closeMarketWindow()
    }
  }, SLOW)

  it('shows the error toast and an empty grid when page 1 fails', async () => {
    open(() => new Error('Request failed with status code 500'))
    await vi.waitFor(() => expect(toastList.value).toHaveLength(1), WAIT)
    expect(toastList.value[0]).toMatchObject({ title: 'Error: Request failed with status code 500', variant: 'danger' })
    expect(console.error).toHaveBeenCalledWith('Error loading history:', expect.any(Error))
    await nextTick()
    expect(text()).toContain('No hay posiciones cerradas para los filtros actuales')
    expect(grid().props('hasMore')).toBe(false)
  }, SLOW)
})

describe('following closes', () => {
  it('reloads page 1 once after a burst of "position:closed", and not once unmounted', async () => {
    const { history } = open(() => page(1, 3))
    await vi.waitFor(() => expect(history()).toHaveLength(1), WAIT)
    // The close's answer and its push both announce it.
    bus.emit('position:closed', { positionId: 9 })
    await vi.advanceTimersByTimeAsync(100)
    bus.emit('position:closed', { positionId: 9 })
    await vi.advanceTimersByTimeAsync(200)
    expect(history()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(50)
    await flushPromises()
    expect(history()).toHaveLength(2)
    expect(history()[1]).toMatchObject({ page: 1 })

    const before = history().length
    bus.emit('position:closed', { positionId: 10 })
    w!.unmount()
    w = null
    await vi.advanceTimersByTimeAsync(500)
    expect(history()).toHaveLength(before)
  }, SLOW)
})

describe('filters of the history', () => {
  it('reloads page 1 once, 300 ms after the last keystroke, with the search trimmed', async () => {
    const { history } = open(() => page(1, 3))
    await vi.waitFor(() => expect(history()).toHaveLength(1), WAIT)
    const input = testId('history-search').querySelector('input') ?? (testId('history-search') as HTMLInputElement)
    for (const typed of [' e', ' eu', ' eur ']) {
      ;(input as HTMLInputElement).value = typed
      input.dispatchEvent(new Event('input', { bubbles: true }))
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(history()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(200)
    await flushPromises()
    expect(history()).toHaveLength(2)
    expect(history()[1]).toMatchObject({ page: 1, q: 'eur' })
    expect([...document.body.querySelectorAll('[data-testid="history-chip"]')].map((c) => c.textContent)).toEqual(['"eur"×'])
  }, SLOW)

  it('reloads page 1 for the sort order, and "Limpiar" restores every filter', async () => {
    const { history } = open(() => page(1, 3))
    await vi.waitFor(() => expect(history()).toHaveLength(1), WAIT)
    testId('history-filters-toggle').click()
    await nextTick()
    expect(testId('history-filters-toggle').textContent).toContain('Ocultar filtros')
    const order = testId('history-sort-order')
    expect([order.textContent, order.title]).toEqual(['↓', 'Descendente'])
    order.click()
    await flushPromises()
    expect(history()[1]).toMatchObject({ page: 1, sort_order: 'asc' })
    expect([order.textContent, order.title]).toEqual(['↑', 'Ascendente'])

    await chooseSymbol('GBP/USD')
    await typeDate('history-from', '07', '03', '2025')
    expect(history().at(-1)).toMatchObject({ page: 1, symbol_id: 3, from_date: '2025-03-07' })
    const chips = () => [...document.body.querySelectorAll('[data-testid="history-chip"]')].map((c) => c.textContent)
    expect(chips()).toEqual(['GBPUSD×', ' Desde: 7 mar 2025×'])

    const before = history().length
    testId('history-clear').click()
    await flushPromises()
    expect(history()).toHaveLength(before + 1)
    expect(history().at(-1)).toEqual({ id: 7, page: 1, page_size: 50, sort_by: 'closed_at', sort_order: 'desc' })
    expect(chips()).toEqual([])
  }, SLOW)
})

describe('the row menu', () => {
  it('"Generar reporte" opens the report widget, then 50 ms later hands it the filters', async () => {
    setWidgetLookup((id) => (id === 'tradingReport' ? { id, title: 'Trading Report', allowMultiple: true } : undefined))
    const { history } = open(() => page(1, 3))
    await vi.waitFor(() => expect(history()).toHaveLength(1), WAIT)
    await chooseSymbol('EUR/USD')
    await typeDate('history-to', '09', '03', '2025')

    const seen: [string, unknown][] = []
    const opened = (e: unknown) => seen.push(['open', e])
    const report = (e: unknown) => seen.push(['report', e])
    bus.on('widget:open-from-menu', opened)
    bus.on('report:open', report)
    try {
      menu('Generar reporte').command!({ item: menu('Generar reporte'), row: null })
      expect(seen).toEqual([['open', { widget: { id: 'tradingReport', title: 'Trading Report', allowMultiple: false }, fromMenu: true }]])
      await vi.advanceTimersByTimeAsync(49)
      expect(seen).toHaveLength(1)
      await vi.advanceTimersByTimeAsync(1)
      expect(seen[1]).toEqual(['report', { symbol_id: 1, from_date: null, to_date: { year: 2025, month: 3, day: 9 } }])
    } finally {
      bus.off('widget:open-from-menu', opened)
      bus.off('report:open', report)
    }

    menu('Mostrar en gráfico').command!({ item: menu('Mostrar en gráfico'), row: { id: 2 } })
    expect(toastList.value[0]).toMatchObject({ title: 'Position #2 — feature en desarrollo', variant: 'accent' })
    const asked = history().length
    menu('Recargar historial').command!({ item: menu('Recargar historial'), row: null })
    await flushPromises()
    expect(history()).toHaveLength(asked + 1)
    expect(history().at(-1)).toMatchObject({ page: 1 })
  }, SLOW)
})
