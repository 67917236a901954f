import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useAuthStore } from '@/core'
import { setApiClient } from '@/core/api/request'
import { createHttpClient } from '@/core/api/http'
import { applyErrorBody } from '@/core/api/errors'
import { ZarnKit } from '@/kit'
import { useSymbolsStore } from '@/trading/market'
import { SymbolSelectorPro } from '@/charting'
import { startPeer, type Seen } from '../../core/support/httpPeer'

// The symbol picker against a loopback peer standing in for the trading server.
let peer: Awaited<ReturnType<typeof startPeer>>
const sym = (id: number, code: string, flags: Record<string, unknown> = {}) => ({ id, code, displayName: code, description: '', digits: 5, isFavorite: false, isDefault: false, isDefaultFavorite: false, ...flags })

function answer(req: Seen) {
  if (req.url.includes('/favorites/toggle')) return { body: { data: { isFavorite: true, message: 'ok' } } }
  if (req.url.includes('/favorites')) return { body: { data: { favorites: [sym(1, 'EURUSD', { isDefaultFavorite: true }), sym(3, 'USDJPY')] } } }
  if (req.url.includes('/md/symbols/search')) {
    return { body: { data: { results: [{ groupPath: 'Forex/Majors', symbols: [sym(3, 'USDJPY', { isFavorite: true }), sym(1, 'EURUSD', { isDefault: true, isDefaultFavorite: true }), sym(2, 'GBPUSD')] }], totalResults: 3 } } }
  }
  return { status: 404, body: { message: 'no route' } }
}

beforeAll(async () => {
  peer = await startPeer(answer)
})
afterAll(() => peer.close())
beforeEach(() => {
  setActivePinia(createPinia())
  setApiClient(createHttpClient({ baseURL: () => peer.origin + '/app', onErrorAnswer: applyErrorBody }))
  peer.seen.length = 0
  for (const m of ['log', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {})
  useSymbolsStore().tradeableSymbols = [{ id: 1, code: 'EURUSD', name: 'EUR/USD' }] as never
})

const requests = () => peer.seen.map((r) => `${r.method} ${r.url.split('?')[0]}`)

describe('SymbolSelectorPro', () => {
  it('asks nothing and toggles nothing for a stand-in account when nobody is signed in', async () => {
    const w = mount(SymbolSelectorPro, { props: { modelValue: 1 }, global: { plugins: [ZarnKit] }, attachTo: document.body })
    await flushPromises()
    await w.find('[data-testid="symbol-trigger"]').trigger('click')
    ;(document.querySelector('[data-symbol-row="EURUSD"] [data-star]') as HTMLElement).click()
    await flushPromises()
    expect(requests()).toEqual([])
    w.unmount()
  })

  it('lists the signed-in account\'s catalogue, lighting only the favourites it chose', async () => {
    useAuthStore().loggedUser = { id: 7 } as never
    const w = mount(SymbolSelectorPro, { props: { modelValue: 2 }, global: { plugins: [ZarnKit] }, attachTo: document.body })
    await vi.waitFor(() => expect(requests().sort()).toEqual(['GET /app/md/symbols/accounts/7/favorites', 'GET /app/md/symbols/search']))
    expect(peer.seen.find((r) => r.url.includes('/search'))!.url).toContain('account_id=7')
    await w.find('[data-testid="symbol-trigger"]').trigger('click')
    const rows = () => [...document.querySelectorAll('[data-symbol-row]')].map((r) => r.getAttribute('data-symbol-row'))
    const lit = (code: string) => document.querySelector(`[data-symbol-row="${code}"] [data-lit]`)!.getAttribute('data-lit')
    // Default symbols first, then favourites, then the rest.
    await vi.waitFor(() => expect(rows()).toEqual(['EURUSD', 'USDJPY', 'GBPUSD']))
    expect([lit('EURUSD'), lit('USDJPY'), lit('GBPUSD')]).toEqual(['false', 'true', 'false'])
    ;(document.querySelector('[data-tab="favorites"]') as HTMLElement).click()
    await flushPromises()
    expect(rows()).toEqual(['USDJPY'])
    ;(document.querySelector('[data-symbol-row="USDJPY"]') as HTMLElement).click()
    await flushPromises()
    expect(w.emitted('update:modelValue')).toEqual([[3]])
    expect(document.querySelector('[data-testid="symbol-panel"]')).toBeNull()
    w.unmount()
  })
})
