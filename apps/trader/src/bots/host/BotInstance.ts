// The page-side supervisor of one bot: its worker, the checks on every request
// the bot makes, and the limits it runs within. Everything it observes goes out
// as bot events.
import { log } from '@/core'
import { botCompiler, type BotCompiler, type CompileResult } from '../compiler'
import {
  HookScheduler,
  HookWatchdog,
  KillSwitchStore,
  LiveTradingFlag,
  MessageLimiter,
  RateLimit,
  RestartController,
  TradeGuard,
  resolveSafetyConfig,
  type SafetyConfig,
  type SafetyOverride,
} from '../safety'
import type { BotPermission, Candle, LogLevel, OrderRequest, Tick } from '../sdk'
import { WebRequestPolicy } from '../webRequestPolicy'
import type { HostToWorker, PortfolioMethod, WorkerToHost } from '../worker'
import { BOT_EVENT, botEventBus, type BotEventBody } from './botEventBus'
import { spawnBotWorker, type BotExecution, type BotMarketFeed, type BotRunConfig, type BotWorkerPort } from './ports'

export type BotStatus = 'idle' | 'compiling' | 'running' | 'error' | 'stopped' | 'killed'

export interface BotInstanceOptions {
  /** Starts the bot's worker; by default a module worker of the bot worker script. */
  spawn?: (botId: string) => BotWorkerPort
  compiler?: BotCompiler
}

export const NOT_COMPILED = 'Bot must be compiled before starting'
export const KILL_SWITCH_ACTIVE = 'Kill switch is active for this bot. Clear it before starting.'
export const TRADING_DISABLED = 'Trading disabled. Enable "Live Trading" toggle to allow orders.'

const STOP_GRACE_MS = 3000
const TIMER_MS = 1000
const PORTFOLIO_PUSH_MS = 2000
const HEARTBEAT_MS = 10_000
const RATE_REPORT_MS = 5000
const LOG_LEVELS = new Set<LogLevel>(['info', 'warn', 'error', 'debug'])
const PORTFOLIO_METHODS = new Set<PortfolioMethod>(['getPositions', 'getBalance', 'getEquity'])

type Request<T extends WorkerToHost['type']> = Extract<WorkerToHost, { type: T }>
type Timer = ReturnType<typeof setInterval>

let initCounter = 0

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '')

export class BotInstance {
  readonly safetyConfig: SafetyConfig
  compiledCode = ''
  permissions: BotPermission[] = []
  runConfig: BotRunConfig | null = null
  lastTickTime = 0
  private worker: BotWorkerPort | null = null
  private workerReady = false
  private initId = ''
  private currentStatus: BotStatus = 'idle'
  private releasers: Array<() => void> = []
  private portfolioTimer: Timer | null = null
  private heartbeatTimer: Timer | null = null
  private reportTimer: Timer | null = null
  private hookTimer: Timer | null = null
  // A stopped worker still running its onDispose, and how to end it.
  private windingDown: { worker: BotWorkerPort; end: () => void } | null = null
  private readonly scheduler: HookScheduler
  private readonly watchdog: HookWatchdog
  private readonly limiter: MessageLimiter
  private readonly guard: TradeGuard
  private readonly restarts: RestartController
  private readonly chartLimit: RateLimit
  private readonly candleLimit: RateLimit
  // A run of refusals is logged once, at its first refusal.
  private chartRefusing = false
  private candleRefusing = false
  private readonly spawn: (botId: string) => BotWorkerPort
  private readonly compiler: () => BotCompiler

  constructor(
    readonly botId: string,
    safetyOverride?: SafetyOverride | null,
    private marketFeed: BotMarketFeed | null = null,
    private execution: BotExecution | null = null,
    options: BotInstanceOptions = {},
  ) {
    const c = (this.safetyConfig = resolveSafetyConfig(safetyOverride))
    this.spawn = options.spawn ?? spawnBotWorker
    this.compiler = () => options.compiler ?? botCompiler()
    this.scheduler = new HookScheduler(c.hookQueue)
    this.watchdog = new HookWatchdog(c.hookTimeout)
    this.limiter = new MessageLimiter(c.messageLimits)
    this.guard = new TradeGuard(c.tradeLimits)
    this.restarts = new RestartController(c.crashPolicy)
    this.chartLimit = new RateLimit(c.requestLimits.chartCommandsPerSecond, 'chart commands', 'second')
    this.candleLimit = new RateLimit(c.requestLimits.candleRequestsPerMinute, 'candle requests', 'minute')

    this.scheduler.onDispatch = (entry) => {
      if (!this.worker) return
      this.watchdog.startWatching(entry.hookId, entry.hook)
      this.worker.postMessage({ type: 'run-hook', hookId: entry.hookId, hook: entry.hook, payload: entry.payload })
    }
    this.scheduler.onDrop = (hook, count) => this.emitStamped({ type: 'BOT_DROPPED_EVENTS', hook, count })
    this.watchdog.onTimeout = (_id, hook, timeoutMs) => {
      this.emitStamped({ type: 'BOT_TIMEOUT', hook, timeoutMs })
      this.kill('timeout')
      this.restarts.handleCrash()
    }
    this.guard.onRejected = (rule, detail) => this.emitStamped({ type: 'BOT_TRADE_GUARD', rule, detail })
    this.guard.onCooldownStarted = (rule, ms) => this.log('warn', `[TradeGuard] Cooldown started: ${rule} (${ms / 1000}s)`)
    this.restarts.onScheduleRestart = (attemptNumber, delayMs) =>
      this.emitStamped({ type: 'BOT_RESTART_SCHEDULED', attemptNumber, delayMs })
    this.restarts.onRestart = (attemptNumber) => this.restart(attemptNumber)
    this.restarts.onMaxRestartsExceeded = () => this.activateKillSwitch()
  }

  get status(): BotStatus {
    return this.currentStatus
  }

  setAdapters(marketFeed: BotMarketFeed | null, execution: BotExecution | null): void {
    this.marketFeed = marketFeed
    this.execution = execution
  }

  setRunConfig(config: BotRunConfig): void {
    this.runConfig = { symbol: config.symbol, timeframe: config.timeframe }
  }

  setPermissions(permissions: readonly BotPermission[]): void {
    this.permissions = [...permissions]
  }

  setCompiledCode(code: string): void {
    this.compiledCode = code
    this.currentStatus = 'idle'
  }

  async compile(source: string): Promise<{ success: boolean; errors: string[]; warnings: string[] }> {
    this.currentStatus = 'compiling'
    this.emit({ type: 'BOT_COMPILING' })
    const r: CompileResult = await this.compiler().compile(source, { minify: false })
    if (r.errors.length) {
      this.currentStatus = 'error'
      this.emit({ type: 'BOT_COMPILED', success: false, errors: r.errors })
      return { success: false, errors: r.errors, warnings: r.warnings }
    }
    this.compiledCode = r.code
    this.currentStatus = 'idle'
    this.emit({ type: 'BOT_COMPILED', success: true })
    return { success: true, errors: [], warnings: r.warnings }
  }

  start(): void {
    if (!this.compiledCode) throw new Error(NOT_COMPILED)
    if (KillSwitchStore.isActive(this.botId)) throw new Error(KILL_SWITCH_ACTIVE)
    if (this.worker) this.stop()
    this.restarts.cancel()
    this.scheduler.clear()
    this.watchdog.cancel()
    this.guard.reset()
    this.createWorker()
    this.stopTimer('reportTimer')
    this.reportTimer = setInterval(() => this.reportDrops(), RATE_REPORT_MS)
  }

  stop(): void {
    try {
      this.emitStamped({ type: 'BOT_CHART_COMMAND', action: 'clearAll', params: {} })
    } catch (e) {
      log.error(`[Bot ${this.botId}] clearAll during stop failed:`, e)
    }
    this.currentStatus = 'stopped'
    this.restarts.cancel()
    this.scheduler.clear()
    this.watchdog.cancel()
    this.stopTimer('reportTimer')
    this.releaseSubscriptions()
    const worker = this.detachWorker()
    if (worker) this.windDown(worker)
    this.emit({ type: 'BOT_STOPPED', reason: 'user' })
  }

  dispose(): void {
    this.restarts.cancel()
    this.scheduler.clear()
    this.watchdog.dispose()
    this.stopTimer('reportTimer')
    this.releaseSubscriptions()
    this.detachWorker()?.terminate()
    this.windingDown?.end()
    this.currentStatus = 'idle'
  }

  sendTick(tick: Tick): void {
    if (this.accepting()) this.scheduler.enqueue('onTick', { tick })
  }

  sendCandleClose(candle: Candle): void {
    if (this.accepting()) this.scheduler.enqueue('onCandleClose', { candle })
  }

  sendTimer(): void {
    if (this.accepting()) this.scheduler.enqueue('onTimer')
  }

  // Hooks go only to a worker that has taken the bot's code.
  private accepting(): boolean {
    return this.currentStatus === 'running' && this.workerReady
  }

  // ------------------------------------------------------------ worker

  private createWorker(): void {
    const worker = this.spawn(this.botId)
    this.worker = worker
    this.workerReady = false
    worker.onmessage = (ev) => {
      if (this.worker === worker) this.onMessage(worker, ev.data)
    }
    worker.onerror = (ev) => {
      if (this.worker !== worker) return
      log.error(`[Bot ${this.botId}] Worker error:`, ev)
      this.watchdog.hookCompleted(this.initId)
      this.currentStatus = 'error'
      this.emitStamped({ type: 'BOT_ERROR', error: ev?.message || 'Worker failed to load' })
      this.restarts.handleCrash()
    }
    // The worker's start runs the bot's top-level code: it is timed like onInit.
    this.initId = `init_${++initCounter}_${Date.now()}`
    this.watchdog.startWatching(this.initId, 'init')
    const init: HostToWorker = { type: 'init', code: this.compiledCode, botId: this.botId }
    if (WebRequestPolicy.isEnforcementEnabled()) init.webrequestWhitelist = WebRequestPolicy.getActivePatterns()
    worker.postMessage(init)
  }

  // Told to stop, the worker runs onDispose: what it logs meanwhile is still the
  // bot's. It is ended when it answers, or after the grace whatever it does.
  private windDown(worker: BotWorkerPort): void {
    this.windingDown?.end()
    const end = () => {
      clearTimeout(grace)
      worker.onmessage = null
      worker.onerror = null
      worker.terminate()
      if (this.windingDown?.worker === worker) this.windingDown = null
    }
    const grace = setTimeout(end, STOP_GRACE_MS)
    this.windingDown = { worker, end }
    worker.onmessage = (ev) => {
      const m = ev.data as WorkerToHost | null
      if (m?.type === 'log') this.passLog(m)
      else if (m?.type === 'error') {
        this.log('error', String(m.error))
        end()
      } else if (m?.type === 'stopped') end()
    }
    worker.onerror = end
    worker.postMessage({ type: 'stop' })
  }

  private detachWorker(): BotWorkerPort | null {
    const worker = this.worker
    if (!worker) return null
    worker.onmessage = null
    worker.onerror = null
    this.worker = null
    this.workerReady = false
    return worker
  }

  private kill(reason: 'timeout'): void {
    this.watchdog.cancel()
    this.scheduler.clear()
    this.releaseSubscriptions()
    this.detachWorker()?.terminate()
    this.currentStatus = 'killed'
    this.emitStamped({ type: 'BOT_KILLED', reason })
  }

  private restart(attemptNumber: number): void {
    if (this.currentStatus === 'stopped' || KillSwitchStore.isActive(this.botId)) return
    this.emitStamped({ type: 'BOT_RESTARTED', attemptNumber })
    this.scheduler.clear()
    this.watchdog.cancel()
    this.releaseSubscriptions()
    this.detachWorker()?.terminate()
    this.createWorker()
  }

  private activateKillSwitch(): void {
    const p = this.safetyConfig.crashPolicy
    const reason = `Max restarts exceeded (${p.maxRestartsInWindow} in ${p.windowMs / 1000}s)`
    KillSwitchStore.activate(this.botId, reason)
    this.emitStamped({ type: 'BOT_KILL_SWITCH_ACTIVATED', reason })
    this.currentStatus = 'killed'
    this.watchdog.cancel()
    this.scheduler.clear()
    this.releaseSubscriptions()
    this.detachWorker()?.terminate()
  }

  private onMessage(worker: BotWorkerPort, data: unknown): void {
    if (data === null || typeof data !== 'object') return
    const m = data as WorkerToHost
    switch (m.type) {
      case 'ready':
        this.watchdog.hookCompleted(this.initId)
        this.workerReady = true
        this.currentStatus = 'running'
        this.emit({ type: 'BOT_STARTED' })
        this.subscribe()
        this.scheduler.enqueue('onInit')
        this.startHookTimer()
        return
      case 'hook-ok':
        this.watchdog.hookCompleted(m.hookId)
        this.scheduler.hookCompleted(m.hookId)
        return
      case 'hook-error':
        this.watchdog.hookCompleted(m.hookId)
        this.scheduler.hookCompleted(m.hookId)
        this.emitStamped({ type: 'BOT_ERROR', error: String(m.error) })
        this.restarts.handleCrash()
        return
      case 'log':
        return this.passLog(m)
      case 'error':
        this.watchdog.hookCompleted(this.initId)
        this.currentStatus = 'error'
        this.emitStamped({ type: 'BOT_ERROR', error: String(m.error) })
        this.restarts.handleCrash()
        return
      case 'trade-request':
        void this.onTrade(worker, m)
        return
      case 'market-request':
        void this.onMarket(worker, m)
        return
      case 'portfolio-request':
        void this.onPortfolio(worker, m)
        return
      case 'webrequest-blocked':
        this.emit({ type: 'BOT_WEBREQUEST_BLOCKED', url: String(m.url), timestamp: m.timestamp })
        return
      case 'chart-command':
        if (this.currentStatus !== 'running') return
        if (!this.chartLimit.tryTake()) {
          if (!this.chartRefusing) this.log('warn', `[Safety] ${this.chartLimit.refusal}`)
          this.chartRefusing = true
          return
        }
        this.chartRefusing = false
        this.emitStamped({ type: 'BOT_CHART_COMMAND', action: m.action, params: m.params ?? {} })
        return
      case 'storage-set':
      case 'storage-delete':
        if (!this.permissions.includes('storage')) {
          this.log('warn', "[Permissions] Storage operation denied: bot lacks 'storage' permission")
          return
        }
        // The host keeps no copy; the limiter only counts what goes beyond the rate.
        this.limiter.tryStorage()
        return
    }
  }

  // ------------------------------------------------------------ requests

  // Answers go only to the worker that asked, while it is still the bot's worker.
  private answer(worker: BotWorkerPort, message: HostToWorker): void {
    if (this.worker === worker) worker.postMessage(message)
  }

  private refuse(
    worker: BotWorkerPort,
    type: 'trade-response' | 'market-response' | 'portfolio-response',
    requestId: string,
    permission: BotPermission,
  ): void {
    const error = `Permission denied: bot lacks '${permission}' permission`
    this.answer(worker, { type, requestId, success: false, error } as HostToWorker)
    this.log('warn', `[Permissions] ${error}`)
  }

  private async onTrade(worker: BotWorkerPort, m: Request<'trade-request'>): Promise<void> {
    const execution = this.execution
    if (!execution || this.worker !== worker) return
    if (m.action !== 'send' && m.action !== 'cancel') return
    const reply = (r: { success: boolean; data?: { orderId: string }; error?: string }) =>
      this.answer(worker, { type: 'trade-response', requestId: m.requestId, ...r })
    if (!this.permissions.includes('trade')) return this.refuse(worker, 'trade-response', m.requestId, 'trade')
    if (!LiveTradingFlag.isEnabled()) {
      reply({ success: false, error: TRADING_DISABLED })
      this.log('warn', '[Trade] Order rejected: Trading is disabled')
      return
    }
    const check = this.guard.canTrade(m.action)
    if (!check.allowed) return reply({ success: false, error: check.reason })
    this.log('info', `[Trade] ${m.action}: ${JSON.stringify(m.payload)}`)
    try {
      if (m.action === 'send') {
        this.guard.recordOrder()
        const r = await execution.sendOrder(m.payload as OrderRequest)
        reply({ success: !r.error, data: r.orderId ? { orderId: String(r.orderId) } : undefined, error: r.error })
      } else {
        await execution.cancelOrder((m.payload as { orderId: string }).orderId)
        reply({ success: true })
      }
    } catch (e) {
      reply({ success: false, error: messageOf(e) || 'Trade execution failed' })
    }
  }

  private async onMarket(worker: BotWorkerPort, m: Request<'market-request'>): Promise<void> {
    const feed = this.marketFeed
    if (!feed || this.worker !== worker) return
    if (!this.permissions.includes('read-market')) return this.refuse(worker, 'market-response', m.requestId, 'read-market')
    const reply = (r: { data?: unknown; error?: string }) =>
      this.answer(worker, { type: 'market-response', requestId: m.requestId, ...r })
    if (m.method !== 'getCandles') return reply({ data: undefined })
    if (!this.candleLimit.tryTake()) {
      if (!this.candleRefusing) this.log('warn', `[Safety] ${this.candleLimit.refusal}`)
      this.candleRefusing = true
      return reply({ error: this.candleLimit.refusal })
    }
    this.candleRefusing = false
    try {
      const a: unknown[] = Array.isArray(m.args) ? m.args : []
      reply({ data: await feed.getHistory(String(a[0] ?? ''), String(a[1] ?? ''), Number(a[2]) || 0) })
    } catch (e) {
      reply({ error: messageOf(e) || 'Market request failed' })
    }
  }

  private async onPortfolio(worker: BotWorkerPort, m: Request<'portfolio-request'>): Promise<void> {
    const execution = this.execution
    if (!execution || this.worker !== worker) return
    if (!this.permissions.includes('read-portfolio')) {
      return this.refuse(worker, 'portfolio-response', m.requestId, 'read-portfolio')
    }
    const reply = (r: { data?: unknown; error?: string }) =>
      this.answer(worker, { type: 'portfolio-response', requestId: m.requestId, ...r })
    if (!PORTFOLIO_METHODS.has(m.method)) return reply({ data: undefined })
    try {
      reply({ data: await execution[m.method]() })
    } catch (e) {
      reply({ error: messageOf(e) || 'Portfolio request failed' })
    }
  }

  // ------------------------------------------------------------ subscriptions and timers

  private subscribe(): void {
    const feed = this.marketFeed
    const run = this.runConfig
    if (!feed || !run) return
    const { symbol, timeframe } = run
    this.releasers.push(
      feed.subscribeTicks(symbol, (tick) => {
        this.lastTickTime = Date.now()
        // The tick is stored first so that the bot's onTick reads it as the last tick.
        if (this.worker && this.currentStatus === 'running') {
          this.worker.postMessage({ type: 'market-data', symbol, tick })
        }
        this.sendTick(tick)
      }),
      feed.subscribeCandleClose(symbol, timeframe, (candle) => this.sendCandleClose(candle)),
    )
    if (this.worker) {
      const data: HostToWorker = { type: 'market-data', symbol }
      const tick = feed.getLastTick(symbol)
      const info = feed.getSymbolInfo(symbol)
      if (tick) data.tick = tick
      if (info) data.symbolInfo = { name: info.name, digits: info.digits }
      this.worker.postMessage(data)
    }
    this.startPortfolioPush()
    this.startHeartbeat()
  }

  private startPortfolioPush(): void {
    this.stopTimer('portfolioTimer')
    const execution = this.execution
    if (!execution) return
    this.portfolioTimer = setInterval(async () => {
      if (!this.worker || this.currentStatus !== 'running') return
      try {
        const positions = await execution.getPositions()
        const equity = await execution.getEquity()
        this.guard.updatePortfolio(positions.length, equity)
      } catch (e) {
        log.error(`[Bot ${this.botId}] Portfolio read failed:`, e)
      }
    }, PORTFOLIO_PUSH_MS)
  }

  private startHeartbeat(): void {
    this.stopTimer('heartbeatTimer')
    this.lastTickTime = Date.now()
    this.heartbeatTimer = setInterval(() => {
      if (this.currentStatus !== 'running') return
      const quiet = Date.now() - this.lastTickTime
      if (quiet > HEARTBEAT_MS) this.log('warn', `[Heartbeat] No tick received for ${Math.round(quiet / 1000)}s`)
    }, HEARTBEAT_MS)
  }

  // onTimer once a second; the scheduler holds or drops what a busy bot cannot take.
  private startHookTimer(): void {
    this.stopTimer('hookTimer')
    this.hookTimer = setInterval(() => this.sendTimer(), TIMER_MS)
  }

  private releaseSubscriptions(): void {
    this.stopTimer('portfolioTimer')
    this.stopTimer('heartbeatTimer')
    this.stopTimer('hookTimer')
    const releasers = this.releasers
    this.releasers = []
    for (const release of releasers) {
      try {
        release()
      } catch (e) {
        log.error(`[Bot ${this.botId}] Unsubscribe failed:`, e)
      }
    }
  }

  private reportDrops(): void {
    const { logs, storage } = this.limiter.resetDroppedCounts()
    if (logs) this.emitStamped({ type: 'BOT_RATE_LIMITED', category: 'log', droppedCount: logs })
    if (storage) this.emitStamped({ type: 'BOT_RATE_LIMITED', category: 'storage', droppedCount: storage })
  }

  private stopTimer(name: 'portfolioTimer' | 'heartbeatTimer' | 'reportTimer' | 'hookTimer'): void {
    const t = this[name]
    if (t !== null) clearInterval(t)
    this[name] = null
  }

  // ------------------------------------------------------------ events

  private passLog(m: Request<'log'>): void {
    const r = this.limiter.tryLog(String(m.message))
    if (r.allowed) this.log(LOG_LEVELS.has(m.level) ? m.level : 'info', r.truncatedMessage!)
  }

  private log(level: LogLevel, message: string): void {
    this.emitStamped({ type: 'BOT_LOG', level, message })
  }

  private emitStamped(body: DistributiveOmit<Extract<BotEventBody, { timestamp: number }>, 'timestamp'>): void {
    this.emit({ ...body, timestamp: Date.now() } as BotEventBody)
  }

  private emit(body: BotEventBody): void {
    botEventBus.emit(BOT_EVENT, { ...body, botId: this.botId })
  }
}

type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never
