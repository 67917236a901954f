// What the bot host needs of the rest of the window: market data and the
// account. The market-feed and execution adapters provide these.
import type { Candle, OrderRequest, Position, SymbolInfo, Tick } from '../sdk'
import type { HostToWorker } from '../worker'

export interface BotMarketFeed {
  subscribeTicks(symbol: string, handler: (tick: Tick) => void): () => void
  subscribeCandleClose(symbol: string, timeframe: string, handler: (candle: Candle) => void): () => void
  getHistory(symbol: string, timeframe: string, count: number): Promise<Candle[]>
  getLastTick(symbol: string): Tick | undefined
  getSymbolInfo(symbol: string): SymbolInfo | undefined
}

export interface BotExecution {
  sendOrder(order: OrderRequest): Promise<{ orderId?: string; error?: string }>
  cancelOrder(orderId: string): Promise<void>
  getPositions(): Position[] | Promise<Position[]>
  getBalance(): number | Promise<number>
  getEquity(): number | Promise<number>
}

export interface BotRunConfig {
  symbol: string
  timeframe: string
}

/** A bot's worker as the host sees it. */
export interface BotWorkerPort {
  postMessage(message: HostToWorker): void
  terminate(): void
  onmessage: ((ev: { data: unknown }) => void) | null
  onerror: ((ev: { message?: string }) => void) | null
}

export function spawnBotWorker(botId: string): BotWorkerPort {
  return new Worker(new URL('../worker/bot-worker.ts', import.meta.url), {
    type: 'module',
    name: `bot-${botId}`,
  }) as unknown as BotWorkerPort
}
