// One supervisor per bot for this window, sharing one market feed and one
// execution adapter, joined with the library, the compiler and the packages.
import { botCompiler, wrapBotSource, type BotCompiler } from '../compiler'
import { BotInstance, BOT_EVENT, botEventBus, KILL_SWITCH_ACTIVE, type BotEvent, type BotExecution, type BotInstanceOptions, type BotRunConfig, type BotStatus } from '../host'
import { KillSwitchStore } from '../safety'
import {
  BotLibrary,
  exportCompiledPackage,
  exportSourcePackage,
  importPackage,
  type BotRecord,
} from '../library'
import { BotLeases, RUNNING_ELSEWHERE } from './botLease'
import { ExecutionAdapter } from './ExecutionAdapter'
import { MarketFeedAdapter } from './MarketFeedAdapter'

export interface BotManagerOptions {
  marketFeed?: () => MarketFeedAdapter
  execution?: () => ExecutionAdapter
  instance?: BotInstanceOptions
  compiler?: BotCompiler
  leases?: BotLeases
}

export const notFound = (id: string) => `Bot ${id} not found`

export class BotManager {
  private readonly instances = new Map<string, BotInstance>()
  private feed: MarketFeedAdapter | null = null
  private execution: ExecutionAdapter | null = null
  readonly leases: BotLeases
  private readonly offEvents: () => void

  constructor(private readonly options: BotManagerOptions = {}) {
    this.leases = options.leases ?? new BotLeases()
    this.leases.onLost = (botId) => this.stopLost(botId)
    // A bot switched off for good gives up its lease.
    const onEvent = (e: BotEvent) => {
      if (e.type === 'BOT_KILL_SWITCH_ACTIVATED') this.leases.release(e.botId)
    }
    botEventBus.on(BOT_EVENT, onEvent)
    this.offEvents = () => botEventBus.off(BOT_EVENT, onEvent)
  }

  private stopLost(botId: string): void {
    this.instances.get(botId)?.stop()
    botEventBus.emit(BOT_EVENT, {
      type: 'BOT_LOG',
      botId,
      level: 'warn',
      message: `[System] Stopped here: ${RUNNING_ELSEWHERE}`,
      timestamp: Date.now(),
    })
  }

  // The lease is checked again at the moment of sending: a window whose thread
  // stalled past the lease wakes with orders queued while another window may
  // have taken the bot over, before its renewal timer notices.
  private leased(botId: string, exec: ExecutionAdapter): BotExecution {
    const held = () => {
      if (this.leases.holdsLive(botId)) return true
      this.leases.release(botId)
      this.stopLost(botId)
      return false
    }
    return {
      sendOrder: (order) => (held() ? exec.sendOrder(order) : Promise.resolve({ error: RUNNING_ELSEWHERE })),
      cancelOrder: (orderId) => (held() ? exec.cancelOrder(orderId) : Promise.reject(new Error(RUNNING_ELSEWHERE))),
      getPositions: () => exec.getPositions(),
      getBalance: () => exec.getBalance(),
      getEquity: () => exec.getEquity(),
    }
  }

  private adapters(): [MarketFeedAdapter, ExecutionAdapter] {
    this.feed ??= this.options.marketFeed?.() ?? new MarketFeedAdapter()
    this.execution ??= this.options.execution?.() ?? new ExecutionAdapter()
    return [this.feed, this.execution]
  }

  private instanceFor(record: BotRecord): BotInstance {
    let inst = this.instances.get(record.id)
    if (!inst) {
      const [feed, exec] = this.adapters()
      inst = new BotInstance(record.id, record.safetyConfig, feed, this.leased(record.id, exec), {
        ...this.options.instance,
        compiler: this.options.compiler ?? this.options.instance?.compiler,
      })
      this.instances.set(record.id, inst)
    }
    return inst
  }

  private record(id: string): BotRecord {
    const r = BotLibrary.get(id)
    if (!r) throw new Error(notFound(id))
    return r
  }

  list = () => BotLibrary.list()
  get = (id: string) => BotLibrary.get(id)
  create = (record: BotRecord) => BotLibrary.save(record)
  update = (record: BotRecord) => BotLibrary.save(record)
  updateSource = (id: string, source: string) => BotLibrary.updateSource(id, source)

  delete(id: string): void {
    this.stopBot(id)
    this.instances.get(id)?.dispose()
    this.instances.delete(id)
    this.leases.release(id)
    BotLibrary.remove(id)
    KillSwitchStore.clear(id)
  }

  getStatus(id: string): BotStatus {
    return this.instances.get(id)?.status ?? 'idle'
  }

  async compile(id: string, wrappedSource: string) {
    const record = this.record(id)
    const inst = this.instanceFor(record)
    inst.setPermissions(record.permissions ?? [])
    return inst.compile(wrappedSource)
  }

  prepareCompiled(id: string, code: string): void {
    const record = this.record(id)
    const inst = this.instanceFor(record)
    inst.setCompiledCode(code)
    inst.setPermissions(record.permissions ?? [])
  }

  startBot(id: string, runConfig?: BotRunConfig | null): void {
    if (KillSwitchStore.isActive(id)) throw new Error(KILL_SWITCH_ACTIVE)
    const inst = this.instances.get(id)
    if (!inst) throw new Error(`Bot ${id} not found. Compile first.`)
    const [feed, exec] = this.adapters()
    inst.setAdapters(feed, this.leased(id, exec))
    if (runConfig) inst.setRunConfig(runConfig)
    const record = BotLibrary.get(id)
    if (record) inst.setPermissions(record.permissions ?? [])
    this.leases.acquire(id)
    try {
      inst.start()
    } catch (e) {
      this.leases.release(id)
      throw e
    }
  }

  stopBot(id: string): void {
    const inst = this.instances.get(id)
    if (inst) inst.stop()
    this.leases.release(id)
  }

  clearKillSwitch(id: string): void {
    KillSwitchStore.clear(id)
    botEventBus.emit(BOT_EVENT, { type: 'BOT_KILL_SWITCH_CLEARED', botId: id, timestamp: Date.now() })
  }

  restartBot(id: string): void {
    this.instances.get(id)?.dispose()
    this.instances.delete(id)
    this.leases.release(id)
  }

  exportBot(id: string): Uint8Array {
    return exportSourcePackage(this.record(id))
  }

  async exportCompiledBot(id: string): Promise<Uint8Array> {
    const record = this.record(id)
    if (record.readOnly && record.compiledCode) return exportCompiledPackage(record, record.compiledCode)
    const wrapped = wrapBotSource(
      { id: record.id, name: record.name, version: record.version || '1.0.0', permissions: record.permissions ?? [] },
      record.source ?? '',
    )
    const r = await (this.options.compiler ?? botCompiler()).compile(wrapped, { minify: true })
    if (r.errors.length) throw new Error(`Compilation failed: ${r.errors.join('\n')}`)
    return exportCompiledPackage(record, r.code)
  }

  async importBot(bytes: Uint8Array): Promise<BotRecord> {
    const record = await importPackage(bytes)
    if (BotLibrary.get(record.id)) record.id = `${record.id}_${Date.now()}`
    return BotLibrary.save(record)
  }

  dispose(): void {
    for (const inst of this.instances.values()) inst.dispose()
    this.instances.clear()
    this.leases.releaseAll()
    this.offEvents()
  }
}

let shared: BotManager | null = null

/** This window's bot manager. */
export function botManager(): BotManager {
  shared ??= new BotManager()
  return shared
}

/** Makes this the window's manager (tests hand it their own compiler). */
export function installBotManager(manager: BotManager): void {
  if (shared !== manager) shared?.dispose()
  shared = manager
}

/** Drops the window's manager (tests start each case from a fresh window). */
export function disposeBotManager(): void {
  shared?.dispose()
  shared = null
}
