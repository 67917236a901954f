import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createApp } from 'vue'
import { ApiError, setApiClient, type HttpClient, type HttpRequest } from '@/core/api'
import { resetSoundPlayers, setSoundRegistry } from '@/core/sound/useSound'
import { createAppPersistence } from '@/core/stores/persist'
import { OrderSide, OrderType, type PlaceOrderRequest } from '@/trading/orders/orderCodes'
import { useOpenTrade } from '@/trading/orders/useOpenTrade'
import { useTradeStore } from '@/trading/orders/tradeStore'
import { TRADING_PREFERENCES_KEY, useTradingPreferencesStore } from '@/trading/orders/tradingPreferences'

function freshWindow() {
  const pinia = createPinia()
  pinia.use(createAppPersistence())
  createApp({}).use(pinia)
  setActivePinia(pinia)
}

// A client that records requests and answers each with the next queued outcome.
function recordingClient(outcomes: Array<() => Promise<unknown>>) {
  const seen: HttpRequest[] = []
  const client: HttpClient = {
    request: <T>(req: HttpRequest) => {
      seen.push(req)
      return (outcomes.shift() ?? (() => Promise.resolve({})))() as Promise<T>
    },
  }
  setApiClient(client)
  return seen
}

const order: PlaceOrderRequest = {
  account_id: 7, symbol_id: 2, side: OrderSide.Buy, type: OrderType.Market, tif: 0,
  qty: '0.10', limit_price: null, stop_price: null, stop_loss: null, take_profit: null,
}

beforeEach(() => {
  localStorage.clear()
  freshWindow()
  resetSoundPlayers()
  setSoundRegistry({ error: '/assets/sound/error.wav', success: '/assets/sound/success.mp3' })
})
afterEach(() => setApiClient(null))

describe('trade store and useOpenTrade', () => {
  it('posts the order with a fresh client id each time and holds isLoading while it is on its way', async () => {
    let answer!: (v: unknown) => void
    const seen = recordingClient([() => new Promise((r) => (answer = r)), () => Promise.resolve({ id: 2 })])
    const { isLoading, openTrade } = useOpenTrade()
    const first = openTrade(order)
    expect(isLoading.value).toBe(true)
    answer({ order_id: 1 })
    await expect(first).resolves.toEqual({ order_id: 1 })
    expect(isLoading.value).toBe(false)
    await openTrade(order)

    expect(seen.map((r) => [r.method, r.url])).toEqual([['POST', '/orders'], ['POST', '/orders']])
    const [a, b] = seen.map((r) => r.data as PlaceOrderRequest)
    expect(a).toEqual({ ...order, client_order_id: expect.stringMatching(/^order-\d{13}-[0-9a-z]{1,9}$/) })
    expect(a.client_order_id).not.toBe(b.client_order_id)
    expect(order.client_order_id).toBeUndefined()
  })

  it('on failure plays the error sound, logs the message, drops isLoading and rethrows', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockRejectedValue(new Error('no audio here'))
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const refused = new ApiError('A BUY LIMIT must be below the ask (1.10060)', { status: 422 })
    recordingClient([() => Promise.reject(refused)])
    const store = useTradeStore()
    await expect(store.openTrade(order)).rejects.toBe(refused)
    expect(store.isLoading).toBe(false)
    expect(log).toHaveBeenCalledWith('❌ Failed to open trade:', 'A BUY LIMIT must be below the ask (1.10060)')
    await vi.waitFor(() => expect(fetchSpy).toHaveBeenCalledWith('/assets/sound/error.wav'))
  })
})

describe('trading preferences', () => {
  const damaged: [string, string, object][] = [
    ['nothing stored', '', { volume: 0.01, symbolId: null, symbolCode: null }],
    ['not JSON', '{oops', { volume: 0.01, symbolId: null, symbolCode: null }],
    ['wrong field types', '{"lastVolume":"big","lastSymbolId":"3","lastSymbolCode":5}', { volume: 0.01, symbolId: null, symbolCode: null }],
    ['a zero volume keeps the rest', '{"lastVolume":0,"lastSymbolId":3,"lastSymbolCode":"EURUSD"}', { volume: 0.01, symbolId: 3, symbolCode: 'EURUSD' }],
  ]
  it.each(damaged)('start from the defaults with %s', (_, stored, want) => {
    if (stored) localStorage.setItem(TRADING_PREFERENCES_KEY, stored)
    freshWindow()
    expect(useTradingPreferencesStore().getPreferences()).toEqual(want)
  })

  it('are written on every change and read back by the next window', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    useTradingPreferencesStore().setPreferences(0.25, 4, 'GBPUSD')
    expect(log).toHaveBeenCalledWith('💾 Preferencias guardadas:', { volume: 0.25, symbolCode: 'GBPUSD' })
    expect(JSON.parse(localStorage.getItem(TRADING_PREFERENCES_KEY)!)).toEqual({ lastVolume: 0.25, lastSymbolId: 4, lastSymbolCode: 'GBPUSD' })
    freshWindow()
    expect(useTradingPreferencesStore().getPreferences()).toEqual({ volume: 0.25, symbolId: 4, symbolCode: 'GBPUSD' })
  })
})
