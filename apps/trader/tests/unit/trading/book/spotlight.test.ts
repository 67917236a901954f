import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import type { Pinia } from 'pinia'
import { AlertsToast } from '@/core'
import { toastList } from '@/kit'
import { useSymbolFavoritesStore, type SymbolSearchItem } from '@/trading/book'
import SymbolSpotlight from '@/trading/book/SymbolSpotlight.vue'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'
import { WAIT, freshStores } from './support'

const sym = (id: number, code: string, group: string, extra: Partial<SymbolSearchItem> = {}) => ({
  id, code, displayName: `${code} name`, description: `${code} description`, digits: 5,
  isFavorite: false, isDefault: false, isDefaultFavorite: false, group, ...extra,
})
const UNIVERSE = [
  sym(1, 'EURUSD', 'Forex/Majors', { isDefault: true, isDefaultFavorite: true }),
  sym(2, 'GBPUSD', 'Forex/Majors'),
  sym(3, 'EURGBP', 'Forex/Crosses'),
  sym(4, 'EURJPY', 'Forex/Crosses'),
  sym(5, 'XAUUSD', 'Metals'),
]

let favorites: Set<number>
let toggleFails = false
let peer: Awaited<ReturnType<typeof startPeer>>

function answer(req: Seen): Answer {
  const url = new URL(req.url, 'http://x')
  if (url.pathname.endsWith('/favorites')) {
    return { body: { data: { favorites: UNIVERSE.filter((s) => s.isDefault || favorites.has(s.id)).map((s) => ({ ...s, isFavorite: true })) } } }
  }
  if (url.pathname.endsWith('/favorites/toggle')) {
    if (toggleFails) return { status: 500, body: { message: 'down' } }
    const id = (req.body as { symbolId: number }).symbolId
    if (favorites.has(id)) favorites.delete(id)
    else favorites.add(id)
    return { body: { data: { isFavorite: favorites.has(id), message: 'ok' } } }
  }
  if (url.pathname.endsWith('/md/symbols/search')) {
    const q = (url.searchParams.get('q') ?? '').toLowerCase()
    const hits = UNIVERSE.filter((s) => s.code.toLowerCase().includes(q))
    const groups = [...new Set(hits.map((s) => s.group))]
    return { body: { data: { results: groups.map((g) => ({ groupPath: g, symbols: hits.filter((s) => s.group === g) })), totalResults: hits.length } } }
  }
  return { status: 404, body: { message: 'no route' } }
}

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())

let pinia: Pinia
let wrapper: VueWrapper | undefined

beforeEach(async () => {
  favorites = new Set()
  toggleFails = false
  pinia = freshStores(peer.origin)
  await useSymbolFavoritesStore().loadFavoritesFromAPI(1)
  peer.seen.length = 0
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  wrapper = mount(SymbolSpotlight, { attachTo: document.body, global: { plugins: [pinia, AlertsToast] } })
})

afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const key = (target: EventTarget, k: string, extra: KeyboardEventInit = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }))
const field = () => document.querySelector<HTMLInputElement>('input[placeholder="Search symbols..."]')
const searches = () => peer.seen.filter((r) => r.url.includes('/md/symbols/search'))
const toggles = () => peer.seen.filter((r) => r.url.includes('/favorites/toggle'))
const selectedCode = () => document.querySelector('[data-testid="spotlight-item"][aria-selected="true"]')?.textContent?.match(/[A-Z]{6}/g)?.[1]

async function type(text: string) {
  const input = field()!
  input.value = text
  input.dispatchEvent(new Event('input'))
  await nextTick()
}

async function settle(results: number) {
  await vi.waitFor(() => expect(searches()).toHaveLength(results), WAIT)
  await vi.waitFor(() => expect(document.querySelectorAll('[data-testid="spotlight-item"]').length).toBeGreaterThan(0), WAIT)
}

async function open() {
  const allowed = key(window, 'k', { ctrlKey: true })
  await nextTick()
  await nextTick()
  return allowed
}

describe('SymbolSpotlight', { timeout: 30_000 }, () => {
  it('opens on Ctrl+K and Cmd+K with the browser action suppressed, focuses the field, and empties itself on Escape', async () => {
    expect(field()).toBeNull()
    expect(await open()).toBe(false)
    expect(document.activeElement).toBe(field())
    expect(document.body.textContent).toContain('Start typing to find trading pairs')
    await type('eur')
    key(field()!, 'Escape')
    await nextTick()
    expect(field()).toBeNull()
    key(window, 'k', { metaKey: true })
    await nextTick()
    expect(field()!.value).toBe('')
  })

  it('sends one search 500 ms after the last of four quick keystrokes, and clears at once on a blank query', async () => {
    await open()
    for (const text of ['e', 'eu', 'eur', 'eurg']) {
      await type(text)
      vi.advanceTimersByTime(120)
    }
    vi.advanceTimersByTime(379)
    expect(searches()).toHaveLength(0)
    vi.advanceTimersByTime(1)
    await settle(1)
    expect(new URL(searches()[0]!.url, 'http://x').searchParams.get('q')).toBe('eurg')
    expect(document.body.textContent).toContain('1 results')

    await type('')
    expect(document.querySelectorAll('[data-testid="spotlight-item"]')).toHaveLength(0)
    expect(document.body.textContent).toContain('Search for symbols')
    vi.advanceTimersByTime(600)
    expect(searches()).toHaveLength(1)
  })

  it('shows the no-result text with the query', async () => {
    await open()
    await type('zzz')
    vi.advanceTimersByTime(500)
    await vi.waitFor(() => expect(document.body.textContent).toContain('No symbols found'), WAIT)
    expect(document.body.textContent).toContain('Try searching for "zzz" with different terms')
  })

  it('moves with the arrows across groups, skipping a collapsed one', async () => {
    await open()
    await type('u')
    vi.advanceTimersByTime(500)
    await settle(1)
    // Forex/Majors: EURUSD, GBPUSD; Forex/Crosses: EURGBP, EURJPY; Metals: XAUUSD.
    const input = field()!
    const press = async (k: string) => { key(input, k); await nextTick() }
    expect(selectedCode()).toBe('EURUSD')
    await press('ArrowDown')
    expect(selectedCode()).toBe('GBPUSD')
    await press('ArrowDown')
    expect(selectedCode()).toBe('EURGBP')
    await press('ArrowUp')
    expect(selectedCode()).toBe('GBPUSD')

    document.querySelectorAll<HTMLButtonElement>('[data-testid="spotlight-group"] > button')[1]!.click()
    await nextTick()
    await press('ArrowDown')
    expect(selectedCode()).toBe('XAUUSD')
    await press('ArrowDown')
    expect(selectedCode()).toBe('XAUUSD')
    await press('ArrowUp')
    expect(selectedCode()).toBe('GBPUSD')
  })

  it('toggles the selected item on Enter, with the toast and a fresh search, keeping the focus', async () => {
    await open()
    await type('gbp')
    vi.advanceTimersByTime(500)
    await settle(1)
    expect(selectedCode()).toBe('GBPUSD')
    key(field()!, 'Enter')
    await vi.waitFor(() => expect(searches()).toHaveLength(2), WAIT)
    expect(toggles().map((r) => r.body)).toEqual([{ symbolId: 2 }])
    expect(toastList.value[0]).toMatchObject({ title: 'Added to favorites', description: 'GBPUSD - GBPUSD name', variant: 'success' })
    expect(document.activeElement).toBe(field())
    await vi.waitFor(() => expect(document.body.textContent).toContain('★ Favorite'), WAIT)

    key(field()!, 'Enter')
    await vi.waitFor(() => expect(searches()).toHaveLength(3), WAIT)
    expect(toastList.value[0]).toMatchObject({ title: 'Removed from favorites', variant: 'accent' })
  })

  it('warns for a default symbol and sends nothing; restores the flag when the toggle fails', async () => {
    await open()
    await type('eurusd')
    vi.advanceTimersByTime(500)
    await settle(1)
    key(field()!, 'Enter')
    await nextTick()
    expect(toastList.value[0]).toMatchObject({
      title: 'Cannot remove default favorite', description: 'EURUSD is a default favorite and cannot be removed', variant: 'warning',
    })
    expect(toggles()).toHaveLength(0)

    toggleFails = true
    await type('xau')
    vi.advanceTimersByTime(500)
    await settle(2)
    key(field()!, 'Enter')
    await vi.waitFor(() => expect(toastList.value[0]?.title).toBe('Failed to update favorite status'), WAIT)
    expect(toggles()).toHaveLength(1)
    expect(document.querySelector('[data-testid="spotlight-star"]')!.getAttribute('title')).toBe('Add to favorites')
    expect(console.error).toHaveBeenCalledWith('Error toggling favorite:', expect.anything())
  })
})
