// The records a bot sees and the shape of its definition. They are the bot's
// own, distinct from the trading server's records.

export interface Tick {
  time: number // epoch ms
  bid: number
  ask: number
}

export interface Candle {
  time: number // epoch ms
  open: number
  high: number
  low: number
  close: number
  volume: number
}

export interface SymbolInfo {
  name: string
  digits: number
}

export interface OrderRequest {
  symbol: string
  type: 'market' | 'limit' | 'stop'
  side: 'buy' | 'sell'
  volume: number
  price?: number
  sl?: number
  tp?: number
}

export interface Position {
  id: string
  symbol: string
  volume: number
  side: 'buy' | 'sell'
  entryPrice: number
}

export type BotPermission = 'trade' | 'read-market' | 'read-portfolio' | 'storage'

export const BOT_PERMISSIONS: readonly BotPermission[] = ['trade', 'read-market', 'read-portfolio', 'storage']

/**
 * What a bot whose code comes from outside (a package, the assistant) starts
 * with: whatever it declares, but never the right to trade, which only the
 * trader grants. A package's signature does not say who made it.
 */
export const withoutTrade = (permissions: readonly BotPermission[]): BotPermission[] =>
  permissions.filter((p) => p !== 'trade')

export type LogLevel = 'info' | 'warn' | 'error' | 'debug'

export interface BotMarketAPI {
  getSymbolInfo(symbol: string): SymbolInfo | undefined
  getLastTick(symbol: string): Tick | undefined
  getCandles(symbol: string, timeframe: string, count: number): Promise<Candle[]>
}

export interface BotOrderAPI {
  send(order: OrderRequest): Promise<{ orderId: string }>
  cancel(orderId: string): Promise<void>
}

export interface BotPortfolioAPI {
  getPositions(): Promise<Position[]>
  getBalance(): Promise<number>
  getEquity(): Promise<number>
}

export interface BotStorageAPI {
  get<T = unknown>(key: string): T | undefined
  set(key: string, value: unknown): void
  delete(key: string): void
}

export type BotLogFn = (message: string, ...extra: unknown[]) => void

export interface BotLogAPI {
  info: BotLogFn
  warn: BotLogFn
  error: BotLogFn
  debug: BotLogFn
}

export interface BotChartAPI {
  addIndicator(config: Record<string, unknown>): void
  removeIndicator(type: string): void
  drawLine(line: Record<string, unknown>): void
  updateLine(id: string, changes: Record<string, unknown>): void
  removeLine(id: string): void
  addMarker(marker: Record<string, unknown>): void
  clearMarkers(): void
  clearAll(): void
}

export interface BotContext {
  market: BotMarketAPI
  order: BotOrderAPI
  portfolio: BotPortfolioAPI
  storage: BotStorageAPI
  chart: BotChartAPI
  log: BotLogAPI
}

export type HookName = 'onInit' | 'onTick' | 'onCandleClose' | 'onTimer' | 'onDispose'

export const HOOK_NAMES: readonly HookName[] = ['onInit', 'onTick', 'onCandleClose', 'onTimer', 'onDispose']

type HookResult = void | Promise<void>

export interface BotDefinition {
  id?: string
  name?: string
  version?: string
  permissions?: BotPermission[]
  onInit?(ctx: BotContext): HookResult
  onTick?(ctx: BotContext, tick: Tick): HookResult
  onCandleClose?(ctx: BotContext, candle: Candle): HookResult
  onTimer?(ctx: BotContext): HookResult
  onDispose?(ctx: BotContext): HookResult
}
