import { getCurrentScope, onScopeDispose, shallowRef, triggerRef } from 'vue'
import { log } from '@/core'
import { RealtimeSettings, useRealtimeConnection, type WsServerFrame } from '../connection'
import { placeClosedBar, normalizeBar, normalizeCandle, prependHistory } from './candleMath'
import { useCandlesStore } from './candlesStore'
import { createCoalescer } from './coalescer'
import { formatChange, formatChangePercent, formatPrice } from './marketPrice'
import { useSymbolsStore } from './symbolsStore'
import { useTickStore } from './tickStore'
import type { OhlcBar, TickMessage } from './types'

/** A chart's price record: from the tick's `p` alone. */
export interface SimplePrice {
  current: number
  previous: number
  volume: number
  timestamp: number
  change: number
  changePercent: number
}

export interface CandleEntry {
  candles: OhlcBar[]
  currentCandle: OhlcBar | null
  lastUpdate: number
}

export interface UseMarketDataOptions {
  autoConnect?: boolean
}

const candleKey = (code: string, timeframe: string) => `${code}:${timeframe}`
const emptyOldest = (v: unknown) => v === undefined || v === null || v === ''

/** Ticks and candles for one screen; every call is a new instance with its own maps. */
export function useMarketData(options: UseMarketDataOptions = {}) {
  const connection = useRealtimeConnection({
    autoConnect: options.autoConnect ?? true,
    onConnected: () => log.info('📊 Market data connected'),
    onDisconnected: () => log.info('📊 Market data disconnected'),
  })
  const candlesStore = useCandlesStore()
  const symbolsStore = useSymbolsStore()

  const prices = shallowRef(new Map<string, SimplePrice>())
  const candles = shallowRef(new Map<string, CandleEntry>())
  const oldest = new Map<string, number | string>()
  const hasMore = new Map<string, boolean>()
  const historyRunning = new Set<string>()

  const candleCoalescer = createCoalescer<string, true>(RealtimeSettings.messageThrottle, (key) => republish(key))

  // ---- ticks: held in the window's tick store, whose publications this instance reads from `p` alone
  const ticks = useTickStore()
  const watching = new Map<string, () => void>()

  function published(code: string, tick: TickMessage) {
    const current = Number(tick.p ?? 0)
    const previous = prices.value.get(code)?.current ?? current
    const change = current - previous
    prices.value.set(code, {
      current,
      previous,
      volume: Number(tick.v ?? 0),
      timestamp: Number(tick.ts ?? Date.now()),
      change,
      changePercent: previous === 0 ? 0 : (change / previous) * 100,
    })
    triggerRef(prices)
  }

  const asList = (codes: string | string[]) => (Array.isArray(codes) ? codes : [codes])

  // The instance holds a code once however often it is asked, and lets it go at the first release.
  function subscribeTicks(codes: string | string[]) {
    const list = asList(codes)
    log.info('🔔 [SUBSCRIBE TICKS]:', list.map((c) => `tick:${c}`))
    for (const code of list) {
      if (watching.has(code)) continue
      watching.set(code, ticks.watchSymbol(code, (_, tick) => published(code, tick)))
      ticks.subscribeTicks(code)
    }
  }

  function unsubscribeTicks(codes: string | string[]) {
    for (const code of asList(codes)) {
      const stop = watching.get(code)
      if (!stop) continue
      watching.delete(code)
      stop()
      ticks.unsubscribeTicks(code)
    }
  }

  const getPrice = (code: string) => prices.value.get(code)
  const getAllPrices = () => [...prices.value].map(([symbol, record]) => ({ symbol, ...record }))

  // ---- symbol ids
  let symbolsLoad: Promise<unknown> | null = null

  // An unknown code gets no candles at all: never another instrument's chart.
  async function resolveSymbolId(code: string): Promise<number | null> {
    const find = () => symbolsStore.tradeableSymbols.find((s) => s.code === code)
    if (!find() && symbolsStore.tradeableSymbols.length === 0) {
      symbolsLoad ??= symbolsStore.getTradeableSymbols().finally(() => { symbolsLoad = null })
      await symbolsLoad
    }
    const symbol = find()
    if (symbol) return symbol.id
    log.error(`❌ Symbol ${code} not found in tradeableSymbols: no candles are loaded for it`)
    return null
  }

  const knownId = (code: string) => symbolsStore.tradeableSymbols.find((s) => s.code === code)?.id

  // ---- candles
  function ensureEntry(key: string): CandleEntry {
    let entry = candles.value.get(key)
    if (!entry) {
      entry = { candles: [], currentCandle: null, lastUpdate: 0 }
      candles.value.set(key, entry)
    }
    return entry
  }

  // A fresh entry object, so observers of the entry see a change; the map itself is not copied.
  function republish(key: string) {
    const entry = candles.value.get(key)
    if (!entry) return
    candles.value.set(key, { ...entry })
    triggerRef(candles)
  }

  function takeMeta(key: string, meta: { oldest_timestamp?: number | string | null; has_more?: boolean } | undefined) {
    if (!meta) {
      hasMore.set(key, true)
      return
    }
    if (emptyOldest(meta.oldest_timestamp)) oldest.delete(key)
    else oldest.set(key, meta.oldest_timestamp as number | string)
    hasMore.set(key, meta.has_more ?? true)
  }

  async function loadSnapshot(code: string, timeframe: string, limit = 1000, before?: number | string): Promise<boolean> {
    const key = candleKey(code, timeframe)
    try {
      const symbolId = await resolveSymbolId(code)
      if (symbolId === null) return false
      const answer = await candlesStore.fetchSnapshot({ symbol_id: symbolId, timeframe, limit, before })
      const data = Array.isArray(answer?.data) ? answer.data : []
      if (data.length === 0) {
        log.warn(`⚠️ No snapshot data available for ${key}`)
        return false
      }
      takeMeta(key, answer.meta)
      const entry = ensureEntry(key)
      entry.candles = data.map(normalizeCandle)
      entry.lastUpdate = Date.now()
      republish(key)
      return true
    } catch (e) {
      log.error(`❌ Error loading snapshot for ${key}:`, (e as Error)?.message ?? e)
      return false
    }
  }

  async function loadMoreHistory(code: string, timeframe: string, limit = 1000): Promise<boolean> {
    const key = candleKey(code, timeframe)
    if (hasMore.get(key) !== true || historyRunning.has(key)) return false
    historyRunning.add(key)
    try {
      const held = candles.value.get(key)?.candles ?? []
      const before = oldest.get(key) ?? (held.length > 0 ? new Date(held[0].ts).toISOString() : undefined)
      if (before === undefined) return false
      const symbolId = await resolveSymbolId(code)
      if (symbolId === null) return false
      const answer = await candlesStore.fetchSnapshot({ symbol_id: symbolId, timeframe, limit, before })
      const data = Array.isArray(answer?.data) ? answer.data : []
      if (data.length === 0) {
        hasMore.set(key, false)
        return false
      }
      if (answer.meta) takeMeta(key, answer.meta)
      const entry = ensureEntry(key)
      entry.candles = prependHistory(data.map(normalizeCandle), entry.candles)
      entry.lastUpdate = Date.now()
      republish(key)
      return true
    } catch (e) {
      log.error(`❌ Error loading history for ${key}:`, (e as Error)?.message ?? e)
      return false
    } finally {
      historyRunning.delete(key)
    }
  }

  function onCandle(frame: WsServerFrame) {
    if (!frame.topic || !frame.data) return
    const [kind, code, timeframe] = frame.topic.split(':')
    const key = candleKey(code, timeframe)
    const entry = candles.value.get(key)
    if (!entry) return
    const bar = normalizeBar(frame.data as Record<string, unknown>)
    entry.lastUpdate = Date.now()
    if (kind === 'ohlc-final' || bar.ver === 1) {
      // The server's oldest time now lies before a dropped candle: paging from it would leave a gap.
      if (placeClosedBar(entry.candles, bar)) oldest.delete(key)
      entry.currentCandle = null
      candleCoalescer.cancel(key)
      republish(key)
    } else {
      entry.currentCandle = bar
      candleCoalescer.offer(key, true)
    }
  }

  const candleTopics = (code: string, timeframe: string) => [`ohlc:${code}:${timeframe}`, `ohlc-final:${code}:${timeframe}`]

  function subscribeCandles(code: string, timeframe: string) {
    const topics = candleTopics(code, timeframe)
    log.info('🔔 [SUBSCRIBE CANDLES]:', { symbol: code, timeframe, topics })
    ensureEntry(candleKey(code, timeframe))
    triggerRef(candles)
    connection.subscribe(topics, onCandle)
  }

  function unsubscribeCandles(code: string, timeframe: string) {
    const key = candleKey(code, timeframe)
    connection.unsubscribe(candleTopics(code, timeframe), onCandle)
    candleCoalescer.cancel(key)
    candles.value.delete(key)
    triggerRef(candles)
  }

  function getCandles(code: string, timeframe: string): OhlcBar[] {
    const entry = candles.value.get(candleKey(code, timeframe))
    if (!entry) return []
    return entry.currentCandle ? [...entry.candles, entry.currentCandle] : [...entry.candles]
  }

  const getCurrentCandle = (code: string, timeframe: string) => candles.value.get(candleKey(code, timeframe))?.currentCandle ?? null
  /** The held entry itself (closed candles and the forming one), without copying the list. */
  const getCandleEntry = (code: string, timeframe: string): Readonly<CandleEntry> | undefined => candles.value.get(candleKey(code, timeframe))
  const hasSnapshot = (code: string, timeframe: string) => (candles.value.get(candleKey(code, timeframe))?.candles.length ?? 0) > 0
  const hasMoreHistory = (code: string, timeframe: string) => hasMore.get(candleKey(code, timeframe)) ?? true
  const isLoadingHistoryData = (code: string, timeframe: string) => historyRunning.has(candleKey(code, timeframe))
  function isLoadingSnapshot(code: string, timeframe: string) {
    const id = knownId(code)
    return id !== undefined && candlesStore.isLoading(id, timeframe)
  }

  function clearCandles(code: string, timeframe: string) {
    const key = candleKey(code, timeframe)
    const entry = candles.value.get(key)
    if (!entry) return
    candleCoalescer.cancel(key)
    entry.candles = []
    entry.currentCandle = null
    republish(key)
  }

  function cleanup() {
    candleCoalescer.clear()
    prices.value = new Map()
    candles.value = new Map()
  }

  if (getCurrentScope()) onScopeDispose(cleanup)

  return {
    prices,
    candles,
    subscribeTicks,
    unsubscribeTicks,
    getPrice,
    getAllPrices,
    loadSnapshot,
    loadMoreHistory,
    hasSnapshot,
    isLoadingSnapshot,
    hasMoreHistory,
    isLoadingHistoryData,
    subscribeCandles,
    unsubscribeCandles,
    getCandles,
    getCurrentCandle,
    getCandleEntry,
    clearCandles,
    formatPrice,
    formatChange,
    formatChangePercent,
    cleanup,
    isConnected: connection.isConnected,
    isConnecting: connection.isConnecting,
    state: connection.state,
    subscriptions: connection.subscriptions,
    connect: connection.connect,
    disconnect: connection.disconnect,
  }
}
