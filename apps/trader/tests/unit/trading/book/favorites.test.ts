import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setApiClient } from '@/core/api/request'
import { createHttpClient } from '@/core/api/http'
import { applyErrorBody } from '@/core/api/errors'
import { useSymbolFavoritesStore, useSymbolSearchStore, type SymbolSearchItem } from '@/trading/book'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'

const sym = (id: number, code: string, extra: Partial<SymbolSearchItem> = {}): SymbolSearchItem => ({
  id, code, displayName: code, description: `${code} description`, digits: 5,
  isFavorite: true, isDefault: false, isDefaultFavorite: false, ...extra,
})

// The peer's idea of the account's favourites, and how it answers a toggle.
let serverFavorites: SymbolSearchItem[]
let toggleAnswer: (symbolId: number) => Answer
let favoritesFail = false
let peer: Awaited<ReturnType<typeof startPeer>>

function answer(req: Seen): Answer {
  if (req.method === 'GET' && req.url.includes('/favorites') && favoritesFail) return { status: 500, body: { message: 'db down' } }
  if (req.method === 'GET' && req.url.includes('/favorites')) return { body: { data: { favorites: serverFavorites } } }
  if (req.method === 'POST' && req.url.includes('/favorites/toggle')) return toggleAnswer((req.body as { symbolId: number }).symbolId)
  if (req.method === 'GET' && req.url.includes('/md/symbols/search')) {
    return { body: { data: { results: [{ groupPath: 'Forex', symbols: [sym(1, 'EURUSD', { isFavorite: false }), sym(4, 'USDCHF', { isFavorite: true })] }], totalResults: 2 } } }
  }
  return { status: 404, body: { message: 'no route' } }
}

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())

beforeEach(() => {
  setActivePinia(createPinia())
  setApiClient(createHttpClient({ baseURL: () => peer.origin + '/app', onErrorAnswer: applyErrorBody }))
  peer.seen.length = 0
  favoritesFail = false
  serverFavorites = [sym(1, 'EURUSD', { isDefault: true, isDefaultFavorite: true }), sym(4, 'USDCHF')]
  for (const m of ['log', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

const requests = () => peer.seen.map((r) => `${r.method} ${r.url.split('?')[0]}`)
const TOGGLE = 'POST /app/md/symbols/accounts/7/favorites/toggle'
const LOAD = 'GET /app/md/symbols/accounts/7/favorites'

describe('symbolFavorites', () => {
  it('loads the account favourites and remembers the account', async () => {
    const store = useSymbolFavoritesStore()
    await store.loadFavoritesFromAPI(7)
    expect(store.favoriteSymbols.map((s) => s.code)).toEqual(['EURUSD', 'USDCHF'])
    expect([...store.favoriteSymbolIds]).toEqual([1, 4])
    expect(store.favoritesCount).toBe(2)
    expect(store.accountId).toBe(7)
    expect(store.isFavorite(4)).toBe(true)
    expect(store.isFavorite(5)).toBe(false)
  })

  it('keeps the list and records the error when loading fails', async () => {
    const store = useSymbolFavoritesStore()
    await store.loadFavoritesFromAPI(7)
    favoritesFail = true
    await expect(store.loadFavoritesFromAPI(7)).rejects.toThrow('db down')
    expect(store.error).toBe('db down')
    expect(store.isLoading).toBe(false)
    expect(store.favoriteSymbols.map((s) => s.code)).toEqual(['EURUSD', 'USDCHF'])
  })

  // Each case: the symbol toggled, what the server does, the requests seen and the list after.
  const cases: {
    name: string
    symbolId: number
    server: (id: number) => Answer
    requests: string[]
    after: string[]
    result?: boolean
    error?: string
  }[] = [
    {
      name: 'adding a symbol reloads the list for its full record',
      symbolId: 5,
      server: (id) => { serverFavorites = [...serverFavorites, sym(id, 'AUDUSD')]; return { body: { data: { isFavorite: true, message: 'AUDUSD added to favorites' } } } },
      requests: [TOGGLE, LOAD],
      after: ['EURUSD', 'USDCHF', 'AUDUSD'],
      result: true,
    },
    {
      name: 'removing a favourite the server confirms sends nothing more',
      symbolId: 4,
      server: (id) => { serverFavorites = serverFavorites.filter((s) => s.id !== id); return { body: { data: { isFavorite: false, message: 'USDCHF removed from favorites' } } } },
      requests: [TOGGLE],
      after: ['EURUSD'],
      result: false,
    },
    {
      name: 'removing a favourite the server still reports as one reloads the list',
      symbolId: 4,
      server: () => ({ body: { data: { isFavorite: true, message: 'USDCHF added to favorites' } } }),
      requests: [TOGGLE, LOAD],
      after: ['EURUSD', 'USDCHF'],
      result: true,
    },
    {
      name: 'an answer without the new state fails and reloads',
      symbolId: 4,
      server: () => ({ body: { data: { message: 'ok' } } }),
      requests: [TOGGLE, LOAD],
      after: ['EURUSD', 'USDCHF'],
      error: 'Invalid response from toggle favorite API',
    },
    {
      name: 'a refused toggle reloads and keeps the server message',
      symbolId: 4,
      server: () => ({ status: 500, body: { message: 'toggle failed' } }),
      requests: [TOGGLE, LOAD],
      after: ['EURUSD', 'USDCHF'],
      error: 'toggle failed',
    },
  ]

  it.each(cases)('$name', async ({ symbolId, server, requests: expected, after, result, error }) => {
    const store = useSymbolFavoritesStore()
    await store.loadFavoritesFromAPI(7)
    peer.seen.length = 0
    toggleAnswer = server
    const pending = store.toggleFavoriteAPI(7, symbolId)
    // A removal shows at once, before the server answers.
    if (symbolId === 4) expect(store.favoriteSymbols.map((s) => s.code)).toEqual(['EURUSD'])
    if (error) {
      await expect(pending).rejects.toThrow(error)
      expect(store.error).toBe(error)
    } else {
      expect((await pending)?.isFavorite).toBe(result)
    }
    expect(requests()).toEqual(expected)
    expect(store.favoriteSymbols.map((s) => s.code)).toEqual(after)
  })

  it('sends nothing without an account', async () => {
    const store = useSymbolFavoritesStore()
    expect(await store.toggleFavoriteAPI(0, 4)).toBeUndefined()
    expect(peer.seen).toHaveLength(0)
    expect(console.error).toHaveBeenCalledWith('❌ No accountId provided')
  })
})

describe('symbolSearch', () => {
  it('marks results from the favourites store and clears on a blank query', async () => {
    const favorites = useSymbolFavoritesStore()
    await favorites.loadFavoritesFromAPI(7)
    const search = useSymbolSearchStore()
    const answer = await search.searchSymbols('us', 7)
    expect(answer?.results[0]!.symbols.map((s) => [s.code, s.isFavorite])).toEqual([['EURUSD', true], ['USDCHF', true]])
    const sent = peer.seen.find((r) => r.url.includes('/search'))!
    expect(new URL(sent.url, peer.origin).searchParams.get('q')).toBe('us')
    expect(new URL(sent.url, peer.origin).searchParams.get('account_id')).toBe('7')
    expect(search.searchQuery).toBe('us')

    peer.seen.length = 0
    expect(await search.searchSymbols('   ', 7)).toBeUndefined()
    expect(search.searchResults).toBeNull()
    expect(peer.seen).toHaveLength(0)
  })
})
