// Messages between the bot host (page) and a bot's worker. Both sides ignore
// any type they do not know.
import type { HookName, LogLevel, OrderRequest, SymbolInfo, Tick } from '../sdk'

export type HookPayload = { tick: unknown } | { candle: unknown } | undefined

export type HostToWorker =
  | { type: 'init'; code: string; botId: string; webrequestWhitelist?: string[] }
  | { type: 'run-hook'; hookId: string; hook: HookName | string; payload?: HookPayload }
  | { type: 'stop' }
  | { type: 'market-data'; symbol: string; tick?: Tick; symbolInfo?: SymbolInfo }
  | { type: 'trade-response'; requestId: string; success: boolean; data?: { orderId: string }; error?: string }
  | { type: 'market-response'; requestId: string; data?: unknown; error?: string }
  | { type: 'portfolio-response'; requestId: string; data?: unknown; error?: string }

export type PortfolioMethod = 'getPositions' | 'getBalance' | 'getEquity'

export type WorkerToHost =
  | { type: 'ready' }
  | { type: 'hook-ok'; hookId: string }
  | { type: 'hook-error'; hookId: string; error: string }
  | { type: 'stopped' }
  | { type: 'log'; level: LogLevel; message: string }
  | { type: 'error'; error: string }
  | { type: 'market-request'; requestId: string; method: 'getCandles'; args: [string, string, number] }
  | { type: 'trade-request'; requestId: string; action: 'send'; payload: OrderRequest }
  | { type: 'trade-request'; requestId: string; action: 'cancel'; payload: { orderId: string } }
  | { type: 'portfolio-request'; requestId: string; method: PortfolioMethod }
  | { type: 'storage-set'; key: string; value: unknown }
  | { type: 'storage-delete'; key: string }
  | { type: 'chart-command'; action: ChartAction; params: Record<string, unknown> }
  | { type: 'webrequest-blocked'; url: string; timestamp: number }

export type ChartAction =
  | 'addIndicator'
  | 'removeIndicator'
  | 'drawLine'
  | 'updateLine'
  | 'removeLine'
  | 'addMarker'
  | 'clearMarkers'
  | 'clearAll'

/** Text of an error (message, a newline and its stack) or of any other thrown value. */
export function errorText(e: unknown): string {
  if (e instanceof Error) return `${e.message}\n${e.stack ?? ''}`
  return plainText(e)
}

/** A value as one line of log text. */
export function plainText(v: unknown): string {
  if (typeof v === 'string') return v
  if (v instanceof Error) return v.message
  if (v !== null && typeof v === 'object') {
    try {
      return JSON.stringify(v) ?? String(v)
    } catch {
      return String(v)
    }
  }
  return String(v)
}
