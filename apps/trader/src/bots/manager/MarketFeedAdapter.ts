// The window's market data as a bot sees it: ticks and candle closes from the
// trading connection's topics, history from the candles store, symbols from
// the symbols store.
import { useCandlesStore, useRealtimeConnection, useSymbolsStore, type OhlcBar, type RawCandle, type TickMessage, type TradeableSymbol, type WsServerFrame } from '@/trading'
import { log } from '@/core'
import type { Candle, SymbolInfo, Tick } from '../sdk'
import type { BotMarketFeed } from '../host'

export interface TopicSource {
  subscribe(topic: string, handler: (frame: WsServerFrame) => void): void
  unsubscribe(topic: string, handler: (frame: WsServerFrame) => void): void
}

export interface MarketFeedDeps {
  connection: () => TopicSource
  symbols: () => readonly TradeableSymbol[]
  fetchSnapshot: (req: { symbol_id: number; timeframe: string; limit: number }) => Promise<{ data?: RawCandle[] } | null | undefined>
}

const windowDeps = (): MarketFeedDeps => ({
  connection: () => useRealtimeConnection(),
  symbols: () => useSymbolsStore().tradeableSymbols,
  fetchSnapshot: (req) => useCandlesStore().fetchSnapshot(req),
})

export function findSymbol(symbols: readonly TradeableSymbol[], text: string): TradeableSymbol | undefined {
  return symbols.find((s) => s.code === text || s.name === text)
}

/** Decimal places of a tick size; 5 when there is none. */
export function digitsOf(tickSize: number | undefined): number {
  if (!tickSize || !(tickSize > 0)) return 5
  const text = String(tickSize)
  const exp = /e-(\d+)$/.exec(text)
  if (exp) return Number(exp[1])
  const dot = text.indexOf('.')
  return dot < 0 ? 0 : text.length - dot - 1
}

function timeOf(v: unknown): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v
  if (typeof v === 'string' && v.trim() !== '') {
    const asNumber = Number(v)
    if (Number.isFinite(asNumber)) return asNumber
    const parsed = Date.parse(v)
    if (Number.isFinite(parsed)) return parsed
  }
  return Date.now()
}

// The server writes lower-case fields; capitalised ones are read too.
function field(c: RawCandle, lower: keyof RawCandle, upper: keyof RawCandle): unknown {
  return c[upper] ?? c[lower]
}

export function candleOf(c: RawCandle): Candle {
  return {
    time: timeOf(field(c, 'timestamp', 'Timestamp')),
    open: Number(field(c, 'open', 'Open')),
    high: Number(field(c, 'high', 'High')),
    low: Number(field(c, 'low', 'Low')),
    close: Number(field(c, 'close', 'Close')),
    volume: Number(field(c, 'volume', 'Volume') ?? 0),
  }
}

export class MarketFeedAdapter implements BotMarketFeed {
  private readonly lastTicks = new Map<string, Tick>()

  constructor(private readonly deps: MarketFeedDeps = windowDeps()) {}

  subscribeTicks(symbol: string, handler: (tick: Tick) => void): () => void {
    const topic = `tick:${symbol}`
    const onFrame = (frame: WsServerFrame) => {
      const m = frame.data as TickMessage | undefined
      if (!m) return
      const tick: Tick = { bid: Number(m.bid ?? m.p), ask: Number(m.ask ?? m.p), time: Number(m.ts) }
      this.lastTicks.set(symbol, tick)
      handler(tick)
    }
    const connection = this.deps.connection()
    connection.subscribe(topic, onFrame)
    return () => connection.unsubscribe(topic, onFrame)
  }

  subscribeCandleClose(symbol: string, timeframe: string, handler: (candle: Candle) => void): () => void {
    const topic = `ohlc-final:${symbol}:${timeframe}`
    const onFrame = (frame: WsServerFrame) => {
      const b = frame.data as OhlcBar | undefined
      if (!b) return
      handler({ open: b.o, high: b.h, low: b.l, close: b.c, volume: b.v, time: b.ts })
    }
    const connection = this.deps.connection()
    connection.subscribe(topic, onFrame)
    return () => connection.unsubscribe(topic, onFrame)
  }

  async getHistory(symbol: string, timeframe: string, count: number): Promise<Candle[]> {
    const s = findSymbol(this.deps.symbols(), symbol)
    if (!s) {
      log.warn(`[MarketFeedAdapter] Symbol not found: ${symbol}`)
      return []
    }
    const answer = await this.deps.fetchSnapshot({ symbol_id: s.id, timeframe, limit: count })
    return (Array.isArray(answer?.data) ? answer.data : []).map(candleOf)
  }

  getLastTick(symbol: string): Tick | undefined {
    return this.lastTicks.get(symbol)
  }

  getSymbolInfo(symbol: string): SymbolInfo | undefined {
    const s = findSymbol(this.deps.symbols(), symbol)
    if (!s) return undefined
    return { name: s.name || s.code, digits: digitsOf(s.tickSize) }
  }
}
