// The bot worker's whole behaviour as a function of how it posts and of the
// global scope it runs in, so that it can be driven outside a worker.
import type { BotContext, BotDefinition, LogLevel, SymbolInfo, Tick } from '../sdk'
import { errorText, plainText, type HostToWorker, type WorkerToHost } from './protocol'
import { createUrlMatcher } from './urlMatcher'
import { pinGlobal } from './sandbox'

export interface BotWorkerScope {
  fetch?: typeof fetch
  Request?: typeof Request
  console?: Pick<Console, 'error'>
}

export type BotModuleBody = (module: { exports: unknown }, exports: unknown, defineBot: (def: unknown) => unknown) => void

/**
 * Turns the compiled code into the body of a function of (module, exports,
 * defineBot). The worker's script policy allows no eval, so the function is
 * the default export of a module made from a blob.
 */
export type ModuleLoader = (code: string) => Promise<BotModuleBody>

export const blobModuleLoader: ModuleLoader = async (code) => {
  const source = `export default function (module, exports, defineBot) {\n${code}\n}\n`
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }))
  try {
    return (await import(/* @vite-ignore */ url)).default as BotModuleBody
  } finally {
    URL.revokeObjectURL(url)
  }
}

const REDIRECTS = new Set([301, 302, 303, 307, 308])

const INVALID_DEFINITION = 'Bot code did not export a valid BotDefinition'

export const blockedText = (url: string) => `[WebRequest] Blocked: ${url} is not in the allowed whitelist`

interface Pending {
  resolve: (value: unknown) => void
  reject: (error: Error) => void
  fallback: (data: unknown) => unknown
}

export function createBotWorkerCore(
  post: (message: WorkerToHost) => void,
  scope: BotWorkerScope,
  load: ModuleLoader = blobModuleLoader,
) {
  let definition: BotDefinition | null = null
  let counter = 0
  const pending = new Map<string, Pending>()
  const ticks = new Map<string, Tick>()
  const symbols = new Map<string, SymbolInfo>()
  const storage = new Map<string, unknown>()

  const nextN = () => ++counter

  function request(message: Record<string, unknown> & { type: string }, fallback: (data: unknown) => unknown) {
    const requestId = `req_${nextN()}_${Date.now()}`
    return new Promise<unknown>((resolve, reject) => {
      pending.set(requestId, { resolve, reject, fallback })
      post({ ...message, requestId } as WorkerToHost)
    })
  }

  function settle(requestId: string, ok: boolean, data: unknown, error: string | undefined): void {
    const p = pending.get(requestId)
    if (!p) return
    pending.delete(requestId)
    if (ok) p.resolve(p.fallback(data))
    else p.reject(new Error(error || 'Request failed'))
  }

  const emptyToList = (d: unknown) => (d == null || (Array.isArray(d) && d.length === 0) ? [] : d)
  const orList = (d: unknown) => d ?? []
  const orZero = (d: unknown) => d ?? 0
  const asIs = (d: unknown) => d
  const nothing = () => undefined

  const chart = (action: string, params: Record<string, unknown>) =>
    post({ type: 'chart-command', action, params } as WorkerToHost)

  const logger = (level: LogLevel) => (message: unknown, ...extra: unknown[]) => {
    const head = typeof message === 'string' ? message : plainText(message)
    post({ type: 'log', level, message: extra.length ? [head, ...extra.map(plainText)].join(' ') : head })
  }

  const ctx = {
    market: {
      getSymbolInfo: (symbol: string) => symbols.get(symbol),
      getLastTick: (symbol: string) => ticks.get(symbol),
      getCandles: (symbol: string, timeframe: string, count: number) =>
        request({ type: 'market-request', method: 'getCandles', args: [symbol, timeframe, count] }, emptyToList),
    },
    order: {
      send: (order: unknown) => request({ type: 'trade-request', action: 'send', payload: order }, asIs),
      cancel: (orderId: string) => request({ type: 'trade-request', action: 'cancel', payload: { orderId } }, nothing),
    },
    portfolio: {
      getPositions: () => request({ type: 'portfolio-request', method: 'getPositions' }, orList),
      getBalance: () => request({ type: 'portfolio-request', method: 'getBalance' }, orZero),
      getEquity: () => request({ type: 'portfolio-request', method: 'getEquity' }, orZero),
    },
    storage: {
      get: (key: string) => storage.get(key),
      set: (key: string, value: unknown) => {
        storage.set(key, value)
        post({ type: 'storage-set', key, value })
      },
      delete: (key: string) => {
        storage.delete(key)
        post({ type: 'storage-delete', key })
      },
    },
    chart: {
      addIndicator: (config: Record<string, unknown>) => chart('addIndicator', config),
      removeIndicator: (type: string) => chart('removeIndicator', { type }),
      drawLine: (line: Record<string, unknown>) =>
        chart('drawLine', { ...line, id: line?.id ?? `bot-line-${nextN()}-${Date.now()}` }),
      updateLine: (id: string, changes: Record<string, unknown>) => chart('updateLine', { id, ...changes }),
      removeLine: (id: string) => chart('removeLine', { id }),
      addMarker: (marker: Record<string, unknown>) => chart('addMarker', marker),
      clearMarkers: () => chart('clearMarkers', {}),
      clearAll: () => chart('clearAll', {}),
    },
    log: { info: logger('info'), warn: logger('warn'), error: logger('error'), debug: logger('debug') },
  } as unknown as BotContext

  // The request is made first and its own resolved URL is what is checked and
  // what is fetched: a `url`, `href` or text the bot shows the filter cannot
  // differ from the address asked for, and "/allowed/../x" is "/x". The
  // constructor and the URL getter are taken before any bot code runs.
  function installFetchFilter(patterns: string[]): void {
    const allowed = createUrlMatcher(patterns)
    const kept = scope.fetch
    const MakeRequest = scope.Request ?? globalThis.Request
    // Browsers keep `url` as an accessor of the prototype; a stand-in may keep it on the object.
    const urlGetter = Object.getOwnPropertyDescriptor(MakeRequest.prototype, 'url')?.get
    const apply = Reflect.apply
    const filtered = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
      // A redirect could lead anywhere off the list, so none is followed.
      const request = new MakeRequest(input, { ...init, redirect: 'manual' })
      const url = (urlGetter ? apply(urlGetter, request, []) : request.url) as string
      const refuse = () => {
        post({ type: 'webrequest-blocked', url, timestamp: Date.now() })
        return new Error(blockedText(url))
      }
      if (!allowed(url) || !kept) throw refuse()
      const res = await kept(request)
      if (res.type === 'opaqueredirect' || REDIRECTS.has(res.status)) throw refuse()
      return res
    }
    pinGlobal(scope, 'fetch', filtered)
  }

  async function init(m: Extract<HostToWorker, { type: 'init' }>): Promise<void> {
    if (Array.isArray(m.webrequestWhitelist)) installFetchFilter(m.webrequestWhitelist)
    const body = await load(String(m.code))
    const module = { exports: {} as unknown }
    body(module, module.exports, (def: unknown) => def)
    const exported = module.exports as Record<string, unknown> | null
    const result = exported !== null && typeof exported === 'object' && exported.default !== undefined ? exported.default : exported
    if (result === null || typeof result !== 'object') {
      definition = null
      post({ type: 'error', error: INVALID_DEFINITION })
      return
    }
    definition = result as BotDefinition
    post({ type: 'ready' })
  }

  async function runHook(m: Extract<HostToWorker, { type: 'run-hook' }>): Promise<void> {
    const def = definition
    if (!def) {
      post({ type: 'hook-error', hookId: m.hookId, error: 'Bot not initialized' })
      return
    }
    const payload = (m.payload ?? {}) as { tick?: Tick; candle?: unknown }
    try {
      switch (m.hook) {
        case 'onInit': await def.onInit?.(ctx); break
        case 'onTick': await def.onTick?.(ctx, payload.tick as Tick); break
        case 'onCandleClose': await def.onCandleClose?.(ctx, payload.candle as never); break
        case 'onTimer': await def.onTimer?.(ctx); break
        case 'onDispose': await def.onDispose?.(ctx); break
      }
    } catch (e) {
      post({ type: 'hook-error', hookId: m.hookId, error: errorText(e) })
      return
    }
    post({ type: 'hook-ok', hookId: m.hookId })
  }

  async function stop(): Promise<void> {
    if (definition?.onDispose) await definition.onDispose(ctx)
    definition = null
    post({ type: 'stopped' })
  }

  async function dispatch(m: HostToWorker): Promise<void> {
    switch (m.type) {
      case 'init': return init(m)
      case 'run-hook': return runHook(m)
      case 'stop': return stop()
      case 'market-data':
        if (m.tick) ticks.set(m.symbol, m.tick)
        if (m.symbolInfo) symbols.set(m.symbol, { name: m.symbolInfo.name, digits: m.symbolInfo.digits })
        return
      case 'trade-response': return settle(m.requestId, m.success, m.data, m.error)
      case 'market-response':
      case 'portfolio-response':
        return settle(m.requestId, !m.error, m.data, m.error)
    }
  }

  /** Handles one message from the host; nothing escapes. */
  async function handle(message: unknown): Promise<void> {
    if (message === null || typeof message !== 'object') return
    try {
      await dispatch(message as HostToWorker)
    } catch (e) {
      scope.console?.error('[BotWorker] Error:', e)
      post({ type: 'error', error: errorText(e) })
    }
  }

  return { handle, context: ctx }
}
