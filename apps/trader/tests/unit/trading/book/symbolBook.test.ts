import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { Pinia } from 'pinia'
import { AlertsToast, bus, setShownCharts } from '@/core'
import { toastList } from '@/kit'
import { findWidgetDescriptor } from '@/app'
import { useMarketDataStore } from '@/trading/market'
import { BOOK_VIEW_KEY } from '@/trading/book'
import SymbolBookWidget from '@/trading/book/SymbolBookWidget.vue'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'
import { WAIT, freshStores } from './support'

// Long enough to scroll well past the first 40 rows; every row is drawn, which happy-dom does slowly.
const TOTAL = 200
const code = (i: number) => `S${String(i).padStart(3, '0')}`
const item = (i: number, extra: Record<string, unknown> = {}) => ({
  id: i + 1, code: code(i), displayName: code(i), description: `Synthetic ${i}`, digits: 2,
  isFavorite: false, isDefault: false, isDefaultFavorite: false, ...extra,
})
const FAVORITES = [item(0, { isDefault: true, isDefaultFavorite: true, isFavorite: true }), item(7, { isFavorite: true }), item(9, { isFavorite: true })]

let peer: Awaited<ReturnType<typeof startPeer>>
function answer(req: Seen): Answer {
  const url = new URL(req.url, 'http://x')
  if (url.pathname.endsWith('/favorites')) return { body: { data: { favorites: FAVORITES } } }
  if (url.pathname.endsWith('/favorites/toggle')) return { body: { data: { isFavorite: false, message: 'removed' } } }
  if (url.pathname.endsWith('/md/symbols/search')) {
    return { body: { data: { results: [{ groupPath: 'Synthetic', symbols: Array.from({ length: TOTAL }, (_, i) => item(i)) }], totalResults: TOTAL } } }
  }
  return { status: 404, body: { message: 'no route' } }
}

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())

let pinia: Pinia
let wrapper: VueWrapper | undefined

beforeEach(() => {
  localStorage.clear()
  pinia = freshStores(peer.origin)
  peer.seen.length = 0
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const held = () => [...useMarketDataStore().subscriptions].sort()
const codes = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => code(from + i))
const list = () => wrapper!.find('[data-testid="book-list"]').element as HTMLElement

async function openBook(view?: 'all' | 'favorites') {
  if (view) localStorage.setItem(BOOK_VIEW_KEY, view)
  wrapper = mount(SymbolBookWidget, { attachTo: document.body, global: { plugins: [pinia, AlertsToast] } })
  await vi.waitFor(() => expect(wrapper!.findAll('[data-testid="symbol-row"]').length).toBeGreaterThan(0), WAIT)
  await nextTick()
}

// The list's box, as a laid-out page would report it.
function layOut(height: number) {
  Object.defineProperty(list(), 'clientHeight', { configurable: true, get: () => height })
}
async function scrollTo(top: number) {
  list().scrollTop = top
  list().dispatchEvent(new Event('scroll'))
  await nextTick()
}

describe('SymbolBookWidget price subscriptions', { timeout: 30_000 }, () => {
  it('holds the first 40 rows before layout, then exactly the visible rows and 20 each side once the scroll settles', async () => {
    await openBook('all')
    expect(wrapper!.findAll('[data-testid="symbol-row"]')).toHaveLength(TOTAL)
    expect(held()).toEqual(codes(0, 40))

    layOut(450)
    await scrollTo(4500)
    vi.advanceTimersByTime(99)
    expect(held()).toEqual(codes(0, 40))
    vi.advanceTimersByTime(1)
    expect(held()).toEqual(codes(80, 130))

    // Scrolling on restarts the pause; the codes that left the range go after it.
    await scrollTo(4700)
    vi.advanceTimersByTime(60)
    await scrollTo(4950)
    vi.advanceTimersByTime(60)
    expect(held()).toEqual(codes(80, 130))
    vi.advanceTimersByTime(40)
    expect(held()).toEqual(codes(90, 140))

    wrapper!.unmount()
    wrapper = undefined
    expect(held()).toEqual([])
  })

  it('leaves another screen its prices of a code that scrolls out of the book', async () => {
    await openBook('all')
    const ticket = useMarketDataStore()
    ticket.subscribeTicks(code(5))
    layOut(450)
    await scrollTo(4500)
    vi.advanceTimersByTime(100)
    expect(held()).toEqual([code(5), ...codes(80, 130)].sort())
    wrapper!.unmount()
    wrapper = undefined
    expect(held()).toEqual([code(5)])
  })

  it('holds every favourite, re-subscribes for the filter, and keeps the view over a reopen', async () => {
    await openBook()
    expect(held()).toEqual([code(0), code(7), code(9)])
    await wrapper!.find('input[placeholder="Filter favorites..."]').setValue('s00')
    await nextTick()
    await nextTick()
    expect(held()).toEqual([code(0), code(7), code(9)])
    await wrapper!.find('input').setValue('s007')
    await nextTick()
    await nextTick()
    expect(held()).toEqual([code(7)])
    await wrapper!.find('input').setValue('zzz')
    await nextTick()
    await nextTick()
    expect(held()).toEqual([])
    expect(wrapper!.find('[data-testid="book-empty"]').text()).toContain('No matches')

    await wrapper!.find('input').setValue('')
    await wrapper!.find('[data-testid="book-view-toggle"]').trigger('click')
    await vi.waitFor(() => expect(wrapper!.findAll('[data-testid="symbol-row"]')).toHaveLength(TOTAL), WAIT)
    expect(localStorage.getItem(BOOK_VIEW_KEY)).toBe('all')
    expect(wrapper!.find('input').attributes('placeholder')).toBe('Filter symbols...')
    await nextTick()
    expect(held()).toEqual(codes(0, 40))
  })
})

describe('SymbolBookWidget actions', { timeout: 30_000 }, () => {
  it('sends a clicked row to the selected chart; a double-click opens the trade widget, and a workspace not up yet gets the symbol 200 ms later', async () => {
    const workspace = Symbol('trade')
    await openBook()
    const seen: [string, unknown][] = []
    const record = (name: string) => (payload: unknown) => seen.push([name, payload])
    const onChange = record('chart:symbol-changed')
    const onOpen = record('widget:open-from-menu')
    bus.on('chart:symbol-changed', onChange)
    bus.on('widget:open-from-menu', onOpen)
    const opened = ['widget:open-from-menu', { widget: { ...findWidgetDescriptor('trade')!, allowMultiple: false }, fromMenu: true }]
    try {
      const row = wrapper!.findAll('[data-testid="symbol-row"]')[1]!
      await row.trigger('click')
      expect(seen).toEqual([['chart:symbol-changed', { chartId: 0, symbolId: 8, symbolCode: code(7), timeframe: '1m' }]])

      // No workspace shows a chart yet: the one opened comes up with 100 to 101, not the remembered 2.
      seen.length = 0
      bus.emit('chart:selected', { chartId: 2 })
      await row.trigger('dblclick')
      expect(seen).toEqual([opened])
      setShownCharts(workspace, [100, 101])
      vi.advanceTimersByTime(199)
      expect(seen).toHaveLength(1)
      vi.advanceTimersByTime(1)
      expect(seen[1]).toEqual(['chart:symbol-changed', { chartId: 100, symbolId: 8, symbolCode: code(7), timeframe: '1m' }])

      // With the workspace up, the row's clicks send the symbol; nothing follows to undo a later switch.
      seen.length = 0
      bus.emit('chart:selected', { chartId: 101 })
      await row.trigger('click')
      await row.trigger('dblclick')
      vi.advanceTimersByTime(200)
      expect(seen).toEqual([['chart:symbol-changed', { chartId: 101, symbolId: 8, symbolCode: code(7), timeframe: '1m' }], opened])
    } finally {
      setShownCharts(workspace, [])
      bus.off('chart:symbol-changed', onChange)
      bus.off('widget:open-from-menu', onOpen)
    }
  })

  it('warns on the star of a default symbol and sends nothing; toggles any other', async () => {
    await openBook()
    const stars = wrapper!.findAll('[data-testid="symbol-star"]')
    expect(stars.map((s) => s.attributes('title'))).toEqual(['Default favorite (cannot be removed)', 'Remove from favorites', 'Remove from favorites'])
    peer.seen.length = 0
    await stars[0]!.trigger('click')
    expect(toastList.value[0]).toMatchObject({ title: 'Cannot remove default favorite', description: 'S000 is a default favorite and cannot be removed' })
    await stars[2]!.trigger('click')
    await vi.waitFor(() => expect(peer.seen.map((r) => r.body)).toEqual([{ symbolId: 10 }]), WAIT)
    await vi.waitFor(() => expect(wrapper!.findAll('[data-testid="symbol-row"]')).toHaveLength(2), WAIT)
  })
})
