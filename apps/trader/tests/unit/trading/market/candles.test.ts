import { afterEach, describe, expect, it, vi } from 'vitest'
import type { HttpRequest } from '@/core'
import { useCandlesStore, useMarketData, useMarketDataStore, useSymbolsStore, useTradeableSymbols, type OhlcBar } from '@/trading/market'
import { closeMarketWindow, freshMarketWindow, openSocket, tick } from '../support/marketWindow'

afterEach(closeMarketWindow)

const SYMBOLS = [
  { id: 7, code: 'EURUSD', display_name: 'Euro / Dollar', description: 'EUR vs USD', digits: 5, volume_min: 0.01, volume_max: 100, tick_size: 0.00001, contract_size: 100000, point_value: 10, is_default: true },
  { id: 9, code: 'USDJPY', display_name: 'Dollar / Yen', description: '', digits: 3, volume_min: 0.01, volume_max: 50, tick_size: 0.001, contract_size: 100000, point_value: 1000, is_default: false },
]

const raw = (ts: number, c = 1) => ({ timestamp: ts, open: c, high: c, low: c, close: c, volume: 1 })
const bars = (from: number, n: number) => Array.from({ length: n }, (_, i) => raw(from + i * 60_000))

type Snap = (q: Record<string, unknown>) => unknown
function chartWindow(snapshot: Snap) {
  const w = freshMarketWindow((req: HttpRequest) => {
    if (req.url === '/md/symbols') return { data: { items: SYMBOLS, meta: { total: 2 } } }
    if (req.url === '/md/candles/snapshot') return snapshot(req.params as Record<string, unknown>)
    return { data: [] }
  })
  const snapshotQueries = () => w.requests.filter((r) => r.url === '/md/candles/snapshot').map((r) => r.params)
  return { md: useMarketData({ autoConnect: false }), snapshotQueries, requests: w.requests }
}

describe('symbols store', () => {
  it('maps server symbols to tradeable symbols, from items or data', async () => {
    let answer: unknown = { data: { items: SYMBOLS } }
    freshMarketWindow(() => answer)
    const { tradeableSymbols, getTradeableSymbols, isLoading } = useTradeableSymbols()
    await getTradeableSymbols()
    expect(tradeableSymbols.value[0]).toEqual({
      id: 7, code: 'EURUSD', name: 'Euro / Dollar', displayName: 'Euro / Dollar', description: 'EUR vs USD', digits: 5,
      volumeMin: 0.01, volumeMax: 100, tickSize: 0.00001, contractSize: 100000, pointValue: 10, isDefault: true,
    })
    answer = { data: { data: [SYMBOLS[1]] } }
    await getTradeableSymbols()
    expect(tradeableSymbols.value.map((s) => s.code)).toEqual(['USDJPY'])
    answer = new Error('down')
    await expect(getTradeableSymbols()).rejects.toThrow('down')
    expect(isLoading.value).toBe(false)
  })
})

describe('candle snapshots', () => {
  it('normalises upper- and lower-case raw candles, date texts included, to the same bars', async () => {
    const lower = [{ timestamp: '2024-01-02T03:04:00Z', open: '1.1', high: 1.2, low: 1.0, close: 1.15, volume: 10 }]
    const upper = [{ Timestamp: '2024-01-02T03:04:00Z', Open: 1.1, High: 1.2, Low: 1.0, Close: 1.15, Volume: 10, close: 1.15 }]
    let answer: object[] = lower
    const { md } = chartWindow(() => ({ data: { data: answer } }))
    expect(await md.loadSnapshot('EURUSD', '1m')).toBe(true)
    const first = md.getCandles('EURUSD', '1m')
    answer = upper
    expect(await md.loadSnapshot('EURUSD', '1m')).toBe(true)
    expect(md.getCandles('EURUSD', '1m')).toEqual(first)
    expect(first).toEqual([{ ts: Date.parse('2024-01-02T03:04:00Z'), o: 1.1, h: 1.2, l: 1, c: 1.15, v: 10, ver: 1 }])
  })

  it('asks the candles store with the symbol id and keeps the snapshot per id and timeframe', async () => {
    const { md, snapshotQueries } = chartWindow(() => ({ data: { data: bars(0, 3), meta: { oldest_timestamp: 0, has_more: true } } }))
    await md.loadSnapshot('USDJPY', '5m', 300)
    expect(snapshotQueries()).toEqual([{ symbol_id: 9, timeframe: '5m', limit: 300 }])
    const store = useCandlesStore()
    expect(store.getSnapshot(9, '5m')).toHaveLength(3)
    expect([store.isLoading(9, '5m'), md.isLoadingSnapshot('USDJPY', '5m'), md.hasSnapshot('USDJPY', '5m')]).toEqual([false, false, true])
  })

  it('gives an unknown code no candles and a clear error, never another symbol\'s', async () => {
    const { md, snapshotQueries } = chartWindow(() => ({ data: { data: bars(0, 3) } }))
    expect(await md.loadSnapshot('NOPE', '1m')).toBe(false)
    expect(snapshotQueries()).toEqual([])
    expect(md.getCandles('NOPE', '1m')).toEqual([])
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining('Symbol NOPE not found in tradeableSymbols'))
  })

  it('answers false with a log line on an empty snapshot or a failure, recording the error in the store', async () => {
    let answer: unknown = { data: { data: [] } }
    const { md } = chartWindow(() => answer)
    expect(await md.loadSnapshot('EURUSD', '1h')).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('⚠️ No snapshot data available for EURUSD:1h')
    answer = new Error('boom')
    expect(await md.loadSnapshot('EURUSD', '1h')).toBe(false)
    expect(console.error).toHaveBeenCalledWith('❌ Error loading snapshot for EURUSD:1h:', 'boom')
    expect(useCandlesStore().getError(7, '1h')).toBe('boom')
  })
})

describe('older history', () => {
  it('answers false before any snapshot without a request, and pages back with the oldest time', async () => {
    const pages: unknown[] = [
      { data: { data: bars(600_000, 5), meta: { oldest_timestamp: 600_000, has_more: true } } },
      { data: { data: bars(300_000, 5), meta: { oldest_timestamp: 300_000, has_more: true } } },
      { data: { data: [] } },
    ]
    const { md, snapshotQueries } = chartWindow(() => pages.shift())
    expect(await md.loadMoreHistory('EURUSD', '1m')).toBe(false)
    expect(snapshotQueries()).toEqual([])
    expect(md.hasMoreHistory('EURUSD', '1m')).toBe(true)

    await md.loadSnapshot('EURUSD', '1m')
    expect(await md.loadMoreHistory('EURUSD', '1m', 5)).toBe(true)
    expect(snapshotQueries()[1]).toEqual({ symbol_id: 7, timeframe: '1m', limit: 5, before: 600_000 })
    expect(md.getCandles('EURUSD', '1m').map((b) => b.ts)).toEqual([...bars(300_000, 5), ...bars(600_000, 5)].map((b) => b.timestamp))
    expect(useCandlesStore().getSnapshot(7, '1m')).toHaveLength(5) // a page back is not a snapshot

    expect(await md.loadMoreHistory('EURUSD', '1m')).toBe(false)
    expect(md.hasMoreHistory('EURUSD', '1m')).toBe(false)
    expect(await md.loadMoreHistory('EURUSD', '1m')).toBe(false)
    expect(snapshotQueries()).toHaveLength(3)
  })

  it('uses the first held candle as an ISO time without meta, and keeps the newest 20,000', async () => {
    const pages: unknown[] = [{ data: { data: bars(1_000_000_000, 19_500) } }, { data: { data: bars(0, 1000) } }]
    const { md, snapshotQueries } = chartWindow(() => pages.shift())
    await md.loadSnapshot('EURUSD', '1m', 5000)
    expect(await md.loadMoreHistory('EURUSD', '1m')).toBe(true)
    expect(snapshotQueries()[1]!.before).toBe(new Date(1_000_000_000).toISOString())
    const held = md.getCandles('EURUSD', '1m')
    expect(held).toHaveLength(20_000)
    expect(held[0].ts).toBe(500 * 60_000)
    expect(held.at(-1)!.ts).toBe(1_000_000_000 + 19_499 * 60_000)
  })

  it('runs one history load per key at a time', async () => {
    let release: (v: unknown) => void = () => {}
    let n = 0
    const { md } = chartWindow(() => (n++ === 0 ? { data: { data: bars(600_000, 2), meta: { oldest_timestamp: 600_000, has_more: true } } } : new Promise((r) => { release = r })))
    await md.loadSnapshot('EURUSD', '1m')
    const first = md.loadMoreHistory('EURUSD', '1m')
    await vi.advanceTimersByTimeAsync(0)
    expect(md.isLoadingHistoryData('EURUSD', '1m')).toBe(true)
    expect(await md.loadMoreHistory('EURUSD', '1m')).toBe(false)
    release({ data: { data: bars(0, 2) } })
    expect(await first).toBe(true)
    expect(md.isLoadingHistoryData('EURUSD', '1m')).toBe(false)
  })
})

describe('live candles', () => {
  async function liveWindow(snapshot = bars(0, 3)) {
    const w = chartWindow(() => ({ data: { data: snapshot } }))
    w.md.connect('ws://127.0.0.1:5123/app/ws?token=tok')
    const ws = await openSocket()
    await w.md.loadSnapshot('EURUSD', '1m')
    w.md.subscribeCandles('EURUSD', '1m')
    const push = (kind: string, bar: Partial<OhlcBar>) => ws.push({ op: 'push', topic: `${kind}:EURUSD:1m`, data: { o: 1, h: 1, l: 1, c: 1, v: 1, ...bar } })
    return { ...w, ws, push }
  }

  it('subscribes both candle topics and releases them', async () => {
    const { md, ws } = await liveWindow()
    expect(ws.sentOps('sub').at(-1)).toEqual({ op: 'sub', topics: ['ohlc:EURUSD:1m', 'ohlc-final:EURUSD:1m'] })
    md.unsubscribeCandles('EURUSD', '1m')
    expect(ws.sentOps('unsub')).toEqual([{ op: 'unsub', topics: ['ohlc:EURUSD:1m', 'ohlc-final:EURUSD:1m'] }])
    expect(md.candles.value.has('EURUSD:1m')).toBe(false)
  })

  it('publishes a forming bar within 100 ms and closes bars by topic or by ver 1', async () => {
    const { md, push } = await liveWindow()
    const entryBefore = md.candles.value.get('EURUSD:1m')
    push('ohlc', { ts: 180_000, c: 2 })
    push('ohlc', { ts: 180_000, c: 3 })
    expect(md.getCurrentCandle('EURUSD', '1m')?.c).toBe(3)
    expect(md.candles.value.get('EURUSD:1m')).toBe(entryBefore) // not yet published
    vi.advanceTimersByTime(100)
    expect(md.candles.value.get('EURUSD:1m')).not.toBe(entryBefore)
    expect(md.getCandles('EURUSD', '1m').map((b) => [b.ts, b.c])).toEqual([[0, 1], [60_000, 1], [120_000, 1], [180_000, 3]])

    push('ohlc-final', { ts: 180_000, c: 4, ver: 1 })
    expect(md.getCurrentCandle('EURUSD', '1m')).toBeNull()
    push('ohlc', { ts: 120_000, c: 9, ver: 1 }) // a closed bar with a held time replaces it
    expect(md.getCandles('EURUSD', '1m').map((b) => [b.ts, b.c])).toEqual([[0, 1], [60_000, 1], [120_000, 9], [180_000, 4]])
  })

  it('drops the oldest candle when an append passes 500', async () => {
    const { md, push } = await liveWindow(bars(0, 500))
    push('ohlc-final', { ts: 500 * 60_000 })
    const held = md.getCandles('EURUSD', '1m')
    expect([held.length, held[0].ts, held.at(-1)!.ts]).toEqual([500, 60_000, 500 * 60_000])
  })

  it('pages back from the first held candle once the cap dropped one, so no bar goes missing', async () => {
    const pages: unknown[] = [
      { data: { data: bars(600_000, 500), meta: { oldest_timestamp: 600_000, has_more: true } } },
      { data: { data: bars(0, 11), meta: { oldest_timestamp: 0, has_more: false } } },
    ]
    const w = chartWindow(() => pages.shift())
    w.md.connect('ws://127.0.0.1:5123/app/ws?token=tok')
    const ws = await openSocket()
    await w.md.loadSnapshot('EURUSD', '1m')
    w.md.subscribeCandles('EURUSD', '1m')
    ws.push({ op: 'push', topic: 'ohlc-final:EURUSD:1m', data: { ts: 600_000 + 500 * 60_000, o: 1, h: 1, l: 1, c: 1, v: 1 } })
    expect(await w.md.loadMoreHistory('EURUSD', '1m')).toBe(true)
    expect(w.snapshotQueries()[1]!.before).toBe(new Date(660_000).toISOString())
  })

  it('ignores bars of keys it holds no entry for, and clears a key\'s candles on demand', async () => {
    const { md, ws, push } = await liveWindow()
    ws.push({ op: 'push', topic: 'ohlc:GBPUSD:1m', data: { ts: 1, o: 1, h: 1, l: 1, c: 1, v: 1 } })
    expect(md.candles.value.has('GBPUSD:1m')).toBe(false)
    push('ohlc', { ts: 999_999 })
    md.clearCandles('EURUSD', '1m')
    vi.advanceTimersByTime(100)
    expect(md.getCandles('EURUSD', '1m')).toEqual([])
    expect(md.hasSnapshot('EURUSD', '1m')).toBe(false)
  })
})

describe('chart ticks', () => {
  it('keeps its own coalesced prices from p, and adds its handler without counting', async () => {
    const { md } = chartWindow(() => ({ data: [] }))
    const other = useMarketData({ autoConnect: false })
    md.connect('ws://127.0.0.1:5123/app/ws?token=tok')
    const ws = await openSocket()
    md.subscribeTicks('EURUSD')
    other.subscribeTicks('EURUSD')
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: { p: 2, v: 5, ts: 10 } })
    ws.push({ op: 'push', topic: 'tick:EURUSD' })
    vi.advanceTimersByTime(100)
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: { p: 2.2, v: 6, ts: 20 } })
    vi.advanceTimersByTime(100)
    expect(md.getPrice('EURUSD')).toEqual({ current: 2.2, previous: 2, volume: 6, timestamp: 20, change: expect.closeTo(0.2, 12), changePercent: expect.closeTo(10, 9) })
    md.unsubscribeTicks('EURUSD')
    expect(ws.sentOps('unsub')).toEqual([])
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: { p: 3 } })
    vi.advanceTimersByTime(100)
    expect([md.getPrice('EURUSD')?.current, other.getPrice('EURUSD')?.current]).toEqual([2.2, 3])
    other.cleanup()
    expect(other.getAllPrices()).toEqual([])
  })

  it('shares the book\'s counted subscription: one "sub", released when the last of them lets go', async () => {
    const { md } = chartWindow(() => ({ data: [] }))
    const book = useMarketDataStore()
    const ws = await openSocket()
    book.subscribeTicks('EURUSD')
    md.subscribeTicks('EURUSD')
    md.subscribeTicks('EURUSD')
    expect(ws.sentOps('sub')).toEqual([{ op: 'sub', topics: ['tick:EURUSD'] }])
    book.unsubscribeTicks('EURUSD')
    tick(ws, 'EURUSD', { p: 1.25, bid: 1, ask: 2 })
    vi.advanceTimersByTime(100)
    expect([md.getPrice('EURUSD')?.current, book.getPrice('EURUSD')?.current]).toEqual([1.25, 1.5])
    expect(ws.sentOps('unsub')).toEqual([])
    md.unsubscribeTicks('EURUSD')
    expect(ws.sentOps('unsub')).toEqual([{ op: 'unsub', topics: ['tick:EURUSD'] }])
  })
})

// The symbols store is shared: a chart opened before the list loaded still finds its id.
describe('symbol ids', () => {
  it('loads the tradeable symbols once when the list is still empty', async () => {
    const { md, requests } = chartWindow(() => ({ data: { data: bars(0, 1) } }))
    await Promise.all([md.loadSnapshot('EURUSD', '1m'), md.loadSnapshot('USDJPY', '1m')])
    expect(requests.filter((r) => r.url === '/md/symbols')).toHaveLength(1)
    expect(useSymbolsStore().tradeableSymbols).toHaveLength(2)
  })
})
