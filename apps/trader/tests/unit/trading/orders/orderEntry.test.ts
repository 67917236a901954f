import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { nextTick } from 'vue'
import { AlertsToast, ApiError, bus, setApiClient, useAuthStore, type HttpClient, type HttpRequest } from '@/core'
import { ZarnKit, toastList } from '@/kit'
import { useMarketDataStore, type MarketPrice } from '@/trading/market'
import { OrderType, type PlaceOrderRequest } from '@/trading/orders/orderCodes'
import { TRADING_PREFERENCES_KEY } from '@/trading/orders/tradingPreferences'
import OrderTicket from '@/trading/orders/ticket/OrderTicket.vue'
import OneClickTrading from '@/trading/orders/oneClick/OneClickTrading.vue'

let pinia: Pinia
let sent: PlaceOrderRequest[]
let answer: () => Promise<unknown>

function price(bid: number, ask: number, change = 0): MarketPrice {
  const current = (bid + ask) / 2
  return {
    bidLP: bid, askLP: ask, bid, ask, spreadRaw: ask - bid, spreadPoints: 0, spreadBalance: 0.5, executionSpread: 0,
    current, previous: current - change, change, changePercent: 0, volume: 1, timestamp: 1,
  }
}

function setPrice(code: string, p: MarketPrice | undefined) {
  const store = useMarketDataStore()
  const next = new Map(store.prices)
  if (p) next.set(code, p)
  else next.delete(code)
  store.prices = next
}

beforeEach(() => {
  localStorage.clear()
  toastList.value = []
  pinia = createPinia()
  setActivePinia(pinia)
  sent = []
  answer = () => Promise.resolve({ id: 1 })
  const client: HttpClient = {
    request: <T>(req: HttpRequest) => {
      if (req.method === 'POST' && req.url === '/orders') sent.push(structuredClone(req.data) as PlaceOrderRequest)
      return answer() as Promise<T>
    },
  }
  setApiClient(client)
  useAuthStore().loggedUser = { id: 42 }
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  setApiClient(null)
  vi.useRealTimers()
})

const mountIt = (component: any, props: Record<string, unknown> = {}) =>
  mount(component, { props, global: { plugins: [pinia, ZarnKit, AlertsToast] }, attachTo: document.body })

describe('OrderTicket', () => {
  function selectChart(chartId = 0, symbolId = 1, symbolCode = 'EURUSD') {
    bus.emit('chart:selected', { symbolId, chartId, symbolCode })
    return nextTick()
  }
  async function typeInto(w: ReturnType<typeof mountIt>, testId: string, text: string) {
    const input = w.get(`[data-testid="${testId}"] input`)
    await input.setValue(text)
    await input.trigger('blur')
  }
  const buy = (w: ReturnType<typeof mountIt>) => w.get('[data-testid="ticket-buy"]').trigger('click').then(flushPromises)

  it('starts with volume 0.01 and symbol 2, waiting for a chart with both buttons off', async () => {
    const w = mountIt(OrderTicket)
    expect((w.get('[data-testid="ticket-volume"] input').element as HTMLInputElement).value).toBe('0.01')
    expect(w.get('[data-testid="symbol-name"]').text()).toBe('No symbol selected')
    expect(w.get('[data-testid="symbol-code"]').text()).toBe('---')
    for (const id of ['ticket-buy', 'ticket-sell']) {
      expect(w.get(`[data-testid="${id}"]`).attributes('disabled')).toBeDefined()
      expect(w.get(`[data-testid="${id}"]`).text()).toContain('---')
    }
    // The form goes out as built once a price exists.
    await selectChart()
    setPrice('EURUSD', price(1.1, 1.1002))
    await nextTick()
    await buy(w)
    expect(sent[0]).toMatchObject({ account_id: 42, symbol_id: 1, qty: '0.01', limit_price: null, stop_price: null, stop_loss: null, take_profit: null })
    w.unmount()
  })

  it('follows the selected chart: ticks, name, badge, prices and the colour of the change', async () => {
    const market = useMarketDataStore()
    const sub = vi.spyOn(market, 'subscribeTicks')
    const unsub = vi.spyOn(market, 'unsubscribeTicks')
    const w = mountIt(OrderTicket)
    await selectChart(0)
    expect(sub).toHaveBeenCalledWith('EURUSD')
    expect(w.get('[data-testid="chart-badge"]').text()).toBe('Chart #1')
    setPrice('EURUSD', price(1.1, 1.10006, 0.00003))
    await nextTick()
    expect(w.get('[data-testid="price-change"]').text()).toBe('+0.00')
    expect(w.get('[data-testid="current-price"]').classes()).toContain('text-success')
    expect(w.get('[data-testid="bid-box"]').text()).toContain('1.10000')
    expect(w.get('[data-testid="ask-box"]').text()).toContain('1.10006')
    setPrice('EURUSD', price(1.1, 1.10006, -0.0001))
    await nextTick()
    expect(w.get('[data-testid="current-price"]').classes()).toContain('text-danger')

    bus.emit('chart:timeframe-changed', { symbolId: 3, chartId: 2, symbolCode: 'USDJPY' })
    await nextTick()
    expect(w.get('[data-testid="chart-badge"]').text()).toBe('Chart #1')
    bus.emit('chart:symbol-changed', { symbolId: 3, chartId: 2, symbolCode: 'USDJPY' })
    await nextTick()
    expect(w.get('[data-testid="chart-badge"]').text()).toBe('Chart #3')
    expect(unsub).toHaveBeenCalledWith('EURUSD')
    w.unmount()
    expect(unsub).toHaveBeenLastCalledWith('USDJPY')
    bus.emit('chart:selected', { symbolId: 1, chartId: 0, symbolCode: 'EURUSD' })
    expect(sub).toHaveBeenCalledTimes(2)
  })

  type Step = (w: ReturnType<typeof mountIt>) => Promise<unknown>
  const chooseType = (label: string): Step => (w) => w.findAll('[data-testid="order-type-selector"] button').find((b) => b.text() === label)!.trigger('click')
  const requests: [string, Step[], Partial<PlaceOrderRequest>][] = [
    ['an edited volume travels as a number', [(w) => typeInto(w, 'ticket-volume', '0.10')], { qty: 0.1, type: OrderType.Market }],
    ['an emptied stop loss travels as 0, an untouched take profit as null', [(w) => typeInto(w, 'ticket-stop-loss', '1.2'), (w) => typeInto(w, 'ticket-stop-loss', '')], { stop_loss: 0, take_profit: null }],
    ['a limit price travels as a number', [chooseType('Limit'), (w) => typeInto(w, 'ticket-limit-price', '1.09')], { type: OrderType.Limit, limit_price: 1.09, stop_price: null }],
    ['StopLimit to Limit clears only the stop price', [chooseType('Stop Limit'), (w) => typeInto(w, 'ticket-limit-price', '1.09'), (w) => typeInto(w, 'ticket-stop-price', '1.095'), chooseType('Limit')], { type: OrderType.Limit, limit_price: 1.09, stop_price: null }],
    ['StopLimit to Market clears both prices', [chooseType('Stop Limit'), (w) => typeInto(w, 'ticket-limit-price', '1.09'), (w) => typeInto(w, 'ticket-stop-price', '1.095'), chooseType('Market')], { type: OrderType.Market, limit_price: null, stop_price: null }],
  ]
  it.each(requests)('request: %s', async (_, steps, want) => {
    const w = mountIt(OrderTicket)
    await selectChart()
    setPrice('EURUSD', price(1.1, 1.1002))
    await nextTick()
    for (const step of steps) await step(w)
    await buy(w)
    expect(sent).toHaveLength(1)
    expect(sent[0]).toMatchObject(want)
    w.unmount()
  })

  it('labels the buttons by type, uses the mid price for placeholders, and saves the preferences on send', async () => {
    const w = mountIt(OrderTicket)
    await selectChart(0, 1, 'EURUSD')
    setPrice('EURUSD', price(1.1, 1.1002))
    await chooseType('Stop Limit')(w)
    expect(w.get('[data-testid="ticket-buy"]').text()).toContain('BUY STOP LIMIT')
    expect(w.get('[data-testid="ticket-sell"]').text()).toContain('SELL STOP LIMIT')
    expect(w.get('[data-testid="ticket-limit-price"] input').attributes('placeholder')).toBe('1.10010')
    expect(w.get('[data-testid="ticket-stop-loss"] input').attributes('placeholder')).toBe((1.1001 * 0.998).toFixed(5))
    await typeInto(w, 'ticket-volume', '0.3')
    await w.get('[data-testid="ticket-sell"]').trigger('click')
    await flushPromises()
    expect(sent[0].side).toBe(1)
    expect(JSON.parse(localStorage.getItem(TRADING_PREFERENCES_KEY)!)).toEqual({ lastVolume: 0.3, lastSymbolId: 1, lastSymbolCode: 'EURUSD' })
    w.unmount()
  })

  it('announces a pending order after a limit buy and nothing after a market order', async () => {
    const seen: unknown[] = []
    const onPending = (p: unknown) => seen.push(p)
    bus.on('order:pending-created', onPending)
    const w = mountIt(OrderTicket)
    await selectChart()
    setPrice('EURUSD', price(1.1, 1.1002))
    await nextTick()
    await buy(w)
    expect(seen).toEqual([])
    await chooseType('Limit')(w)
    await buy(w)
    expect(seen).toEqual([{ symbol: 'EURUSD', type: 'buy', orderType: OrderType.Limit }])
    bus.off('order:pending-created', onPending)
    w.unmount()
  })

  it('shows the server refusal as an error toast and announces nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: unknown[] = []
    const onPending = (p: unknown) => seen.push(p)
    bus.on('order:pending-created', onPending)
    answer = () => Promise.reject(new ApiError('A BUY LIMIT must be below the ask (1.10020)', { status: 422 }))
    const w = mountIt(OrderTicket)
    await selectChart()
    setPrice('EURUSD', price(1.1, 1.1002))
    await chooseType('Limit')(w)
    await buy(w)
    expect(toastList.value.map((t) => [t.title, t.variant])).toEqual([['A BUY LIMIT must be below the ask (1.10020)', 'danger']])
    expect(seen).toEqual([])
    answer = () => Promise.reject({})
    await buy(w)
    expect(toastList.value[0].title).toBe('Failed to open order')
    bus.off('order:pending-created', onPending)
    w.unmount()
  })
})

describe('OneClickTrading', () => {
  const props = { symbolId: 1, symbolCode: 'EURUSD', symbolName: 'EUR/USD' }
  const click = (w: ReturnType<typeof mountIt>, id: string) => w.get(`[data-testid="${id}"]`).trigger('click')

  it('keeps both buttons off without a bid and ask, and keeps its clicks from the chart below', async () => {
    const chart = vi.fn()
    document.body.addEventListener('click', chart)
    document.body.addEventListener('mousedown', chart)
    const w = mountIt(OneClickTrading, props)
    await w.findAll('button').find((b) => b.text() === '0.5')!.trigger('click')
    await w.get('[data-testid="one-click-volume"]').trigger('mousedown')
    expect(chart).not.toHaveBeenCalled()
    document.body.removeEventListener('click', chart)
    document.body.removeEventListener('mousedown', chart)
    expect(w.get('[data-testid="one-click-bid"]').text()).toBe('-.-----')
    expect(w.get('[data-testid="one-click-buy"]').attributes('disabled')).toBeDefined()
    expect(w.get('[data-testid="one-click-sell"]').attributes('disabled')).toBeDefined()
    w.unmount()
  })

  it('sends one order for two clicks within 500 ms and reports the price it showed', async () => {
    vi.useFakeTimers()
    setPrice('EURUSD', price(1.1, 1.1002))
    const w = mountIt(OneClickTrading, props)
    await nextTick()
    await click(w, 'one-click-buy')
    await click(w, 'one-click-buy')
    await flushPromises()
    expect(sent).toHaveLength(1)
    expect(w.emitted('trade')).toEqual([[{ type: 'buy', volume: 0.01, price: 1.1002, orderType: OrderType.Market }]])
    expect(w.get('[data-testid="one-click-buy"]').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(499)
    expect(w.get('[data-testid="one-click-buy"]').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(1)
    expect(w.get('[data-testid="one-click-buy"]').attributes('disabled')).toBeUndefined()
    await click(w, 'one-click-buy')
    await flushPromises()
    expect(sent).toHaveLength(2)
    w.unmount()
  })

  it('sends a sell with a stop loss as text, no take profit and the SELL comment', async () => {
    setPrice('EURUSD', price(1.1, 1.1002))
    const w = mountIt(OneClickTrading, props)
    await w.findAll('button').find((b) => b.text().includes('SL / TP'))!.trigger('click')
    const sl = w.get('[data-testid="one-click-stop-loss"] input')
    await sl.setValue('1.1')
    await sl.trigger('blur')
    await w.findAll('button').find((b) => b.text() === '0.5')!.trigger('click')
    await click(w, 'one-click-sell')
    await flushPromises()
    expect(sent[0]).toMatchObject({
      account_id: 42, symbol_id: 1, side: 1, type: 0, tif: 0, qty: '0.5', stop_loss: '1.1', take_profit: null,
      comment: '1-Click SELL', limit_price: null, stop_price: null, client_order_id: expect.stringMatching(/^order-/),
    })
    expect(w.emitted('trade')![0][0]).toMatchObject({ type: 'sell', price: 1.1 })
    w.unmount()
  })

  it('sends a limit price as typed and clears it when the type no longer has one', async () => {
    setPrice('EURUSD', price(1.1, 1.1002))
    const w = mountIt(OneClickTrading, props)
    const chooseType = (label: string) => w.findAll('button').find((b) => b.text() === label)!.trigger('click')
    await chooseType('LMT')
    expect(w.get('[data-testid="one-click-buy"]').text()).toContain('BUY LMT')
    await w.get('[data-testid="one-click-limit-price"]').setValue('1.0950')
    await chooseType('S/L')
    expect((w.get('[data-testid="one-click-limit-price"]').element as HTMLInputElement).value).toBe('1.0950')
    await chooseType('STP')
    expect(w.find('[data-testid="one-click-limit-price"]').exists()).toBe(false)
    await chooseType('LMT')
    await w.get('[data-testid="one-click-limit-price"]').setValue('1.0950')
    await click(w, 'one-click-buy')
    await flushPromises()
    expect(sent[0]).toMatchObject({ type: 1, limit_price: '1.0950', stop_price: null, comment: '1-Click BUY' })
    w.unmount()
  })

  it('refuses without a signed-in account and shows a failed order as a toast', async () => {
    vi.useFakeTimers()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    setPrice('EURUSD', price(1.1, 1.1002))
    useAuthStore().loggedUser = null
    const w = mountIt(OneClickTrading, props)
    await click(w, 'one-click-buy')
    await flushPromises()
    expect(sent).toEqual([])
    expect(toastList.value[0].title).toBe('No active account')
    useAuthStore().loggedUser = { id: 42 }
    answer = () => Promise.reject(new Error('Insufficient margin'))
    await click(w, 'one-click-buy')
    await flushPromises()
    expect(toastList.value[0].title).toBe('Insufficient margin')
    expect(w.emitted('trade')).toBeUndefined()
    w.unmount()
  })
})
