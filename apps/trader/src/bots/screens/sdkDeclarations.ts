import type { Monaco } from './monacoLoader'

// What the editor's language service knows of a bot's world: the records and
// the context a bot's hooks receive. The chart member the worker also offers
// is left out on purpose.

export const TRADE_CORE_LIB_URI = 'inmemory://model/trade-core.d.ts'
export const BOT_SDK_LIB_URI = 'inmemory://model/bot-sdk.d.ts'

export const TRADE_CORE_DTS = `interface Candle {
  time: number
  open: number
  high: number
  low: number
  close: number
  volume: number
}

interface Tick {
  time: number
  bid: number
  ask: number
}

interface SymbolInfo {
  name: string
  digits: number
}

interface OrderRequest {
  symbol: string
  type: 'market' | 'limit' | 'stop'
  side: 'buy' | 'sell'
  volume: number
  price?: number
  sl?: number
  tp?: number
}

interface Position {
  id: string
  symbol: string
  volume: number
  side: 'buy' | 'sell'
  entryPrice: number
}
`

export const BOT_SDK_DTS = `type BotPermission = 'trade' | 'read-market' | 'read-portfolio' | 'storage'

interface BotMarketAPI {
  getSymbolInfo(symbol: string): SymbolInfo | undefined
  getLastTick(symbol: string): Tick | undefined
  getCandles(symbol: string, timeframe: string, count: number): Promise<Candle[]>
}

interface BotOrderAPI {
  send(order: OrderRequest): Promise<{ orderId: string }>
  cancel(orderId: string): Promise<void>
}

interface BotPortfolioAPI {
  getPositions(): Promise<Position[]>
  getBalance(): Promise<number>
  getEquity(): Promise<number>
}

interface BotStorageAPI {
  get<T = unknown>(key: string): T | undefined
  set(key: string, value: unknown): void
  delete(key: string): void
}

interface BotLogAPI {
  info(message: string, ...args: any[]): void
  warn(message: string, ...args: any[]): void
  error(message: string, ...args: any[]): void
  debug(message: string, ...args: any[]): void
}

interface BotContext {
  market: BotMarketAPI
  order: BotOrderAPI
  portfolio: BotPortfolioAPI
  storage: BotStorageAPI
  log: BotLogAPI
}

interface BotDefinition {
  id?: string
  name?: string
  version?: string
  permissions?: BotPermission[]
  onInit?(ctx: BotContext): void | Promise<void>
  onTick?(ctx: BotContext, tick: Tick): void | Promise<void>
  onCandleClose?(ctx: BotContext, candle: Candle): void | Promise<void>
  onTimer?(ctx: BotContext): void | Promise<void>
  onDispose?(ctx: BotContext): void | Promise<void>
}

declare function defineBot(definition: BotDefinition): any

// The editor holds the members of one definition; these name what its hooks see.
declare const ctx: BotContext
declare const tick: Tick
declare const candle: Candle
`

// The language service is set up once per window: options and the SDK's declarations.
const configured = new WeakSet<object>()
export function configureBotLanguage(monaco: Monaco): void {
  if (configured.has(monaco)) return
  configured.add(monaco)
  const ts = monaco.typescript
  ts.typescriptDefaults.setCompilerOptions({
    target: ts.ScriptTarget.ES2020,
    moduleResolution: ts.ModuleResolutionKind.NodeJs,
    module: ts.ModuleKind.ESNext,
    allowNonTsExtensions: true,
    allowJs: true,
    strict: false,
  })
  // The compiler reports the errors; the editor draws no marks.
  ts.typescriptDefaults.setDiagnosticsOptions({ noSemanticValidation: true, noSyntaxValidation: true })
  ts.typescriptDefaults.addExtraLib(TRADE_CORE_DTS, TRADE_CORE_LIB_URI)
  ts.typescriptDefaults.addExtraLib(BOT_SDK_DTS, BOT_SDK_LIB_URI)
}
