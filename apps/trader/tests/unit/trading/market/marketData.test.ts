import { readFileSync } from 'node:fs'
import path from 'node:path'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { SpreadCalculator, useMarketDataStore, useSpreadsStore, type MarketPrice } from '@/trading/market'
import { effectivePrice } from '@/trading/market/marketPrice'
import type { AccountSpread, TickMessage } from '@/trading/market/types'
import { useRealtimeConnection } from '@/trading/connection'
import { closeMarketWindow, freshMarketWindow, openSocket, tick } from '../support/marketWindow'

afterEach(closeMarketWindow)

const SPREADS = [
  { symbol: 'eur-usd', symbol_id: 1, spread_real_points: 10, spread_real_raw: 0.001, spread_balance: 50 },
  { symbol: 'USDJPY', symbol_id: 2, spread_real_points: 10, spread_real_raw: 0.1, spread_balance: 25 },
  { symbol: 'XAUUSD', symbol_id: 3, spread_real_points: 0, spread_real_raw: 0, spread_balance: 50 },
]

async function pricedWindow(spreads: unknown = SPREADS) {
  freshMarketWindow((req) => (req.url === '/admin/spreads' ? { data: spreads } : { data: [] }))
  await useSpreadsStore().loadSpreads()
  const store = useMarketDataStore()
  const ws = await openSocket()
  return { store, ws }
}

const close = (got: MarketPrice | undefined, want: Partial<MarketPrice>) => {
  expect(got).toBeDefined()
  for (const [k, v] of Object.entries(want)) expect([k, got![k as keyof MarketPrice]]).toEqual([k, expect.closeTo(v as number, 9)])
}

describe('effective prices', () => {
  it.each([
    [
      'LP bid and ask with an account spread (EURUSD, 10 points, 50 %)',
      'EURUSD', { bid: 1.1, ask: 1.1001, spread: 1, v: 3, ts: 5 },
      { bidLP: 1.1, askLP: 1.1001, bid: 1.0995, ask: 1.1006, spreadRaw: 0.0011, spreadPoints: 11, spreadBalance: 0.5, executionSpread: 11, current: 1.10005, volume: 3, timestamp: 5 },
    ],
    [
      'a JPY code uses a pip of 0.01, split by its balance (25 % on the bid)',
      'USDJPY', { bid: 150, ask: 150.02, spread: 2 },
      { bid: 149.975, ask: 150.095, spreadRaw: 0.12, spreadPoints: 12, spreadBalance: 0.25, executionSpread: 12 },
    ],
    [
      'LP bid and ask without an account spread keep the tick\'s own spread',
      'XAUUSD', { bid: 2000, ask: 2000.5, spread: 5, spreadBalance: 0.4 },
      { bid: 2000, ask: 2000.5, spreadRaw: 0.5, spreadPoints: 5, spreadBalance: 0.4, executionSpread: 5 },
    ],
    [
      'only a mid price: widened by the tick\'s and the account\'s points with the account balance',
      'EURUSD', { mid: 1.2, p: 1.3, spread: 2 },
      { bidLP: 1.2, askLP: 1.2, bid: 1.2 - 0.0006, ask: 1.2 + 0.0006, spreadRaw: 0.0012, spreadPoints: 12, spreadBalance: 0.5, executionSpread: 12 },
    ],
    [
      'only a mid price and no account spread: the tick\'s points with the tick\'s balance',
      'GBPUSD', { bid: 0, ask: 1.3, p: 1.25, spread: 4, spreadBalance: 0.25 },
      { bidLP: 1.25, askLP: 1.25, bid: 1.25 - 0.0001, ask: 1.25 + 0.0003, spreadRaw: 0.0004, spreadPoints: 4, spreadBalance: 0.25 },
    ],
    [
      'only p and no spread anywhere: everything is p',
      'GBPUSD', { p: 1.25 },
      { bidLP: 1.25, askLP: 1.25, bid: 1.25, ask: 1.25, current: 1.25, spreadRaw: 0, spreadPoints: 0, spreadBalance: 0.5, executionSpread: 0 },
    ],
  ])('%s', async (_, code, data, want) => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks(code)
    tick(ws, code, data)
    vi.advanceTimersByTime(100)
    close(store.getPrice(code), want)
  })

  it('finds the account spread whatever the spelling of the code', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks(['EURUSD', 'eur-usd'])
    tick(ws, 'EURUSD', { bid: 1.1, ask: 1.1001 })
    tick(ws, 'eur-usd', { bid: 1.1, ask: 1.1001 })
    vi.advanceTimersByTime(100)
    close(store.getPrice('EURUSD'), { bid: 1.0995, ask: 1.1006 })
    close(store.getPrice('eur-usd'), { bid: 1.0995, ask: 1.1006 })
  })

  it('tracks change against the record published before', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks('GBPUSD')
    tick(ws, 'GBPUSD', { p: 2 })
    vi.advanceTimersByTime(100)
    close(store.getPrice('GBPUSD'), { previous: 2, change: 0, changePercent: 0 })
    tick(ws, 'GBPUSD', { p: 2.02 })
    vi.advanceTimersByTime(100)
    close(store.getPrice('GBPUSD'), { current: 2.02, previous: 2, change: 0.02, changePercent: 1 })
    expect(store.getAllPrices()).toEqual([{ symbol: 'GBPUSD', ...store.getPrice('GBPUSD') }])
  })
})

// The server's unit tests read the same table: what the terminal shows is what an order fills at.
describe('the price table the server shares', () => {
  const table = JSON.parse(readFileSync(path.resolve(__dirname, '../../../../../../tests/cases/effective_prices.json'), 'utf8')) as {
    cases: { name: string; code: string; tick: TickMessage; account: AccountSpread | null; bid: number; ask: number }[]
  }

  it('has cases', () => expect(table.cases.length).toBeGreaterThan(0))

  it.each(table.cases.map((c) => [c.name, c] as const))('%s', (_, c) => {
    const got = effectivePrice(c.code, c.tick, c.account ?? undefined, undefined)
    expect([got.bid, got.ask]).toEqual([expect.closeTo(c.bid, 9), expect.closeTo(c.ask, 9)])
  })
})

describe('publication every 100 ms per symbol', () => {
  it('publishes a single tick 100 ms after it arrives; later ticks do not restart the timer', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks('GBPUSD')
    tick(ws, 'GBPUSD', { p: 1 })
    vi.advanceTimersByTime(90)
    tick(ws, 'GBPUSD', { p: 2 })
    vi.advanceTimersByTime(9)
    expect(store.getPrice('GBPUSD')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(store.getPrice('GBPUSD')?.current).toBe(2)
    expect(store.updateCounter).toBe(1)
  })

  it('gives at most 2 publications for 50 ticks within 100 ms, the last with the newest values', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks('GBPUSD')
    const seen: number[] = []
    store.watchSymbol('GBPUSD', (p) => seen.push(p.current))
    vi.advanceTimersByTime(50) // the window may straddle a publication
    tick(ws, 'GBPUSD', { p: 0.5 })
    vi.advanceTimersByTime(50)
    for (let i = 1; i <= 50; i++) {
      tick(ws, 'GBPUSD', { p: i })
      vi.advanceTimersByTime(1.9)
    }
    vi.advanceTimersByTime(200)
    expect(seen.length).toBeLessThanOrEqual(3) // one for the early tick, at most 2 for the 50
    expect(seen.slice(1).length).toBeLessThanOrEqual(2)
    expect(seen.at(-1)).toBe(50)
  })

  it('publishes a symbol ticking every 20 ms ten times a second, each time with its newest price, others apart', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks(['GBPUSD', 'AUDUSD'])
    const seen: Record<string, number[]> = { GBPUSD: [], AUDUSD: [] }
    const off = store.watchSymbol('GBPUSD', (p) => seen.GBPUSD.push(p.current))
    store.watchSymbol('AUDUSD', (p) => seen.AUDUSD.push(p.current))
    for (let i = 1; i <= 50; i++) {
      tick(ws, 'GBPUSD', { p: i })
      if (i === 25) tick(ws, 'AUDUSD', { p: 7 })
      vi.advanceTimersByTime(20)
    }
    expect(seen.GBPUSD).toEqual([5, 10, 15, 20, 25, 30, 35, 40, 45, 50])
    expect(seen.AUDUSD).toEqual([7])
    expect(store.updateCounter).toBe(11)
    off()
    tick(ws, 'GBPUSD', { p: 99 })
    vi.advanceTimersByTime(100)
    expect(seen.GBPUSD).toHaveLength(10)
    expect(store.getPrice('GBPUSD')?.current).toBe(99)
  })

  it('drops a push without data with a warning', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks('GBPUSD')
    ws.push({ op: 'push', topic: 'tick:GBPUSD' })
    vi.advanceTimersByTime(100)
    expect(store.getPrice('GBPUSD')).toBeUndefined()
    expect(console.warn).toHaveBeenCalledWith('⚠️ Invalid tick message:', { op: 'push', topic: 'tick:GBPUSD' })
  })
})

describe('counted tick subscriptions', () => {
  it('keeps a code subscribed until its last user releases it', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks('EURUSD')
    store.subscribeTicks('EURUSD')
    expect(ws.sentOps('sub')).toEqual([{ op: 'sub', topics: ['tick:EURUSD'] }])
    store.unsubscribeTicks('EURUSD')
    expect(ws.sentOps('unsub')).toEqual([])
    tick(ws, 'EURUSD', { p: 1.1 })
    vi.advanceTimersByTime(100)
    expect(store.getPrice('EURUSD')).toBeDefined()
    store.unsubscribeTicks(['EURUSD', 'NEVER'])
    expect(ws.sentOps('unsub')).toEqual([{ op: 'unsub', topics: ['tick:EURUSD'] }])
    expect([...store.subscriptions]).toEqual([])
  })

  it('subscribes its codes again after the connection forgot them for a new address', async () => {
    const { store } = await pricedWindow()
    store.subscribeTicks(['EURUSD', 'USDJPY'])
    const connection = useRealtimeConnection()
    connection.connect('ws://127.0.0.1:5123/app/ws?token=other')
    expect(connection.subscriptions.value).toEqual([])
    const ws = await openSocket()
    expect(ws.sentOps('sub')).toEqual([{ op: 'sub', topics: ['tick:EURUSD', 'tick:USDJPY'] }])
    tick(ws, 'EURUSD', { bid: 1.1, ask: 1.1001 })
    vi.advanceTimersByTime(100)
    close(store.getPrice('EURUSD'), { bid: 1.0995 })
  })

  it('cleanup stops pending publications, releases every code and empties the prices', async () => {
    const { store, ws } = await pricedWindow()
    store.subscribeTicks(['EURUSD', 'GBPUSD'])
    tick(ws, 'EURUSD', { p: 1 })
    vi.advanceTimersByTime(100)
    tick(ws, 'EURUSD', { p: 2 })
    store.cleanup()
    vi.advanceTimersByTime(100)
    expect(store.prices.size).toBe(0)
    expect(store.updateCounter).toBe(1)
    expect(ws.sentOps('unsub').flatMap((f) => f.topics)).toEqual(['tick:EURUSD', 'tick:GBPUSD'])
  })
})

describe('spreads store', () => {
  it('stores spreads under normalised codes with the balance as a share', async () => {
    await pricedWindow()
    const spreads = useSpreadsStore()
    expect(spreads.spreadsCount).toBe(3)
    expect(spreads.getSpreadBySymbol('EUR-USD')).toMatchObject({ symbol: 'EURUSD', symbol_id: 1, spread_balance: 0.5 })
    expect([spreads.getTotalSpreadPoints('eurusd'), spreads.getTotalSpreadRaw('EURUSD'), spreads.getSpreadBalance('USDJPY')]).toEqual([10, 0.001, 0.25])
    expect([spreads.hasSpread('NOPE'), spreads.getTotalSpreadPoints('NOPE'), spreads.getSpreadBalance('NOPE')]).toEqual([false, 0, 0.5])
  })

  it('keeps its map when the answer is not a list, and records failures', async () => {
    let answer: unknown = { data: SPREADS }
    freshMarketWindow(() => answer)
    const spreads = useSpreadsStore()
    await spreads.loadSpreads()
    answer = { data: { items: SPREADS } }
    await expect(spreads.loadSpreads()).rejects.toThrow('Invalid response format')
    expect([spreads.error, spreads.spreadsCount, spreads.isLoading]).toEqual(['Invalid response format', 3, false])
    answer = new Error('offline')
    await expect(spreads.reloadSpreads()).rejects.toThrow('offline')
    expect(spreads.error).toBe('offline')
    expect(console.error).toHaveBeenCalledWith('❌ [Spreads Store] Error cargando spreads:', answer)
    spreads.clearSpreads()
    expect([spreads.hasSpreads, spreads.isLoaded, spreads.error]).toEqual([false, false, null])
  })
})

describe('SpreadCalculator', () => {
  it.each([
    [() => SpreadCalculator.getPipValue('USDJPY'), 0.01],
    [() => SpreadCalculator.getPipValue('EURUSD'), 0.0001],
    [() => SpreadCalculator.rawToPoints(0.0011), 11],
    [() => SpreadCalculator.pointsToRaw(10, 0.01), 0.1],
    [() => SpreadCalculator.formatPrice(150.12345, 'USDJPY'), '150.123'],
    [() => SpreadCalculator.formatPrice(1.1, 'EURUSD'), '1.10000'],
    [() => SpreadCalculator.calculateTradingCost(0.0001, 2), 20],
    [() => SpreadCalculator.getBalanceDescription(0.5), '50% BID / 50% ASK'],
    [() => SpreadCalculator.getBalanceDescription(0.333), '33% BID / 67% ASK'],
    [() => SpreadCalculator.validatePrices(1, 1.1), true],
    [() => SpreadCalculator.validatePrices(0, 1.1), false],
    [() => SpreadCalculator.validatePrices(1.1, 1.1), false],
  ])('%# gives %s', (fn, want) => {
    freshMarketWindow()
    const got = fn()
    if (typeof want === 'number') expect(got).toBeCloseTo(want, 10)
    else expect(got).toBe(want)
  })

  it('formats store values', async () => {
    const { store } = await pricedWindow()
    expect([store.formatPrice(undefined), store.formatPrice(NaN), store.formatPrice(1.23456, 3)]).toEqual(['-', '-', '1.235'])
    expect([store.formatChange(0), store.formatChange(-1.5), store.formatChangePercent(2.345)]).toEqual(['+0.00', '-1.50', '+2.35%'])
  })
})
