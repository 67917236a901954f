import { computed, effectScope, ref, shallowRef, triggerRef, watch, type EffectScope } from 'vue'
import { bus, useAuthStore, useSound, type AccountStatus } from '@/core'
import { useMarketData } from '../market'
import { useRealtimeConnection, type MessageHandler, type RealtimeConnection, type WsServerFrame } from '../connection'
import { adoptPositionsPnL, createPositionsPnL, type PositionsPnLStream } from './usePositionsPnL'
import type { PositionRecord } from '../positions'
import type { AccountMetrics, AlertEvent, OrderEvent, PnlSnapshotMessage, PositionEvent, TradeEvent } from './types'

/** Finished orders stay visible this long. */
export const FINAL_ORDER_LINGER_MS = 30_000
export const MAX_TRADES = 100
const FINAL_STATUSES = new Set(['filled', 'cancelled', 'rejected'])

/** What the store needs of a market-data instance: tick topics it can hold and release. */
export interface TickTopics {
  subscribeTicks: (codes: string[]) => void
  unsubscribeTicks: (codes: string[]) => void
}

export interface LiveTradingDeps {
  connection: RealtimeConnection
  ticks: TickTopics
  sound?: Pick<ReturnType<typeof useSound>, 'playSuccess' | 'playError'>
}

const num = (v: unknown) => {
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : 0
}
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const isOpen = (p: PositionRecord) => !p.closed_at
const present = (v: unknown) => v !== undefined && v !== null

export function createLiveTrading(deps: LiveTradingDeps) {
  const { connection, ticks } = deps
  const auth = useAuthStore()
  const sound = deps.sound ?? useSound()

  const positionMap = shallowRef(new Map<number, PositionRecord>())
  const orderMap = shallowRef(new Map<number, OrderEvent>())
  const trades = shallowRef<TradeEvent[]>([])
  const isSubscribed = ref(false)
  const isSnapshotLoaded = ref(false)
  const metrics = ref<Omit<AccountMetrics, 'open_positions'> | null>(null)
  const metricsLastUpdate = ref(0)
  let subscribedUserId: string | null = null
  const lastProtection = new Map<number, { sl: unknown; tp: unknown; ts_price: unknown; ts_enabled: unknown }>()
  const orderTimers = new Map<number, ReturnType<typeof setTimeout>>()
  const heldSymbols = new Set<string>()
  let pnl: PositionsPnLStream | null = null
  // Position pushes, numbered, so a list read over REST while they arrived does
  // not wipe them out when it lands (see loadInitialPositions).
  let pushSeq = 0
  const pushLog: { seq: number; id: number; record: PositionRecord | null }[] = []
  function logPush(id: number) {
    pushLog.push({ seq: ++pushSeq, id, record: positionMap.value.get(id) ?? null })
    if (pushLog.length > 500) pushLog.shift()
  }

  const positions = computed(() => [...positionMap.value.values()])
  const orders = computed(() => [...orderMap.value.values()])
  const openPositions = computed(() => positions.value.filter(isOpen))
  const closedPositions = computed(() => positions.value.filter((p) => !isOpen(p)))
  const accountMetrics = computed<AccountMetrics>(() => ({
    ...(metrics.value ?? { balance: 0, equity: 0, margin: 0, free_margin: 0, margin_level: 0, total_pnl: 0 }),
    open_positions: openPositions.value.length,
  }))

  // ---- tick topics held for the symbols of open positions
  function holdSymbol(code: string | undefined) {
    if (!code || heldSymbols.has(code)) return
    heldSymbols.add(code)
    ticks.subscribeTicks([code])
  }
  function releaseSymbol(code: string | undefined) {
    if (!code || !heldSymbols.has(code)) return
    heldSymbols.delete(code)
    ticks.unsubscribeTicks([code])
  }
  // Holds exactly the symbols that open positions need.
  function syncHeldSymbols() {
    const wanted = new Set(openPositions.value.map((p) => p.symbol_code).filter(Boolean))
    for (const code of [...heldSymbols]) if (!wanted.has(code)) releaseSymbol(code)
    for (const code of wanted) holdSymbol(code)
  }

  // ---- push handlers
  function mergePosition(event: PositionEvent): PositionRecord | null {
    const id = num(event.id)
    if (!id) return null
    const { event_type: _e, ...fields } = event
    const map = positionMap.value
    const merged = { ...(map.get(id) ?? {}), ...fields, id } as PositionRecord
    map.set(id, merged)
    triggerRef(positionMap)
    return merged
  }

  function announceProtection(p: PositionRecord) {
    const seen = { sl: p.stop_loss ?? null, tp: p.take_profit ?? null, ts_price: p.ts_price ?? null, ts_enabled: p.ts_enabled ?? false }
    const last = lastProtection.get(p.id)
    if (last && last.sl === seen.sl && last.tp === seen.tp && last.ts_price === seen.ts_price && last.ts_enabled === seen.ts_enabled) return
    lastProtection.set(p.id, seen)
    const payload: Record<string, unknown> = { positionId: Number(p.id), trailingStopEnabled: p.ts_enabled ?? false }
    if (present(p.stop_loss)) payload.stopLoss = p.stop_loss
    if (present(p.take_profit)) payload.takeProfit = p.take_profit
    if (present(p.ts_price)) payload.trailingStop = p.ts_price
    bus.emit('position:sl-tp-updated', payload)
  }

  const onPosition: MessageHandler = (frame: WsServerFrame) => {
    if (!isObject(frame.data)) return
    const event = frame.data as PositionEvent
    switch (event.event_type ?? frame.topic) {
      case 'position.opened': {
        const id = num(event.id)
        if (!id) return
        const { event_type: _e, ...record } = event
        positionMap.value.set(id, { ...record, id } as PositionRecord)
        triggerRef(positionMap)
        logPush(id)
        holdSymbol(event.symbol_code)
        sound.playSuccess()
        return
      }
      case 'position.updated': {
        const merged = mergePosition(event)
        if (merged) logPush(merged.id)
        if (merged) announceProtection(merged)
        return
      }
      case 'position.partially_closed':
      case 'position.partiallyClosed': {
        const merged = mergePosition(event)
        if (merged) logPush(merged.id)
        return
      }
      case 'position.closed': {
        const id = num(event.id)
        const held = positionMap.value.get(id)
        if (positionMap.value.delete(id)) triggerRef(positionMap)
        logPush(id)
        lastProtection.delete(id)
        bus.emit('position:closed', { positionId: id })
        const result = present(event.realized_pnl) ? num(event.realized_pnl) : present(event.unrealized_pnl) ? num(event.unrealized_pnl) : 0
        if (result < 0) sound.playError()
        else sound.playSuccess()
        const code = event.symbol_code ?? held?.symbol_code
        if (code && !openPositions.value.some((p) => p.symbol_code === code)) releaseSymbol(code)
        return
      }
      default:
        return
    }
  }

  const onOrder: MessageHandler = (frame) => {
    if (!isObject(frame.data)) return
    const event = frame.data as OrderEvent
    if (event.event_type === 'order.modified') {
      bus.emit('order:modified', {
        orderId: event.order_id,
        limitPrice: event.limit_price,
        stopPrice: event.stop_price,
        stopLoss: event.stop_loss,
        takeProfit: event.take_profit,
        version: event.version,
      })
      return
    }
    const id = num(event.order_id)
    if (!id) return
    orderMap.value.set(id, event)
    triggerRef(orderMap)
    const pending = orderTimers.get(id)
    if (pending) clearTimeout(pending)
    orderTimers.delete(id)
    const status = String(event.status ?? '').toLowerCase()
    if (status === 'rejected') sound.playError()
    if (FINAL_STATUSES.has(status)) {
      orderTimers.set(
        id,
        setTimeout(() => {
          orderTimers.delete(id)
          if (orderMap.value.delete(id)) triggerRef(orderMap)
        }, FINAL_ORDER_LINGER_MS),
      )
    }
  }

  const onTrade: MessageHandler = (frame) => {
    if (frame.data === undefined) return
    trades.value = [frame.data as TradeEvent, ...trades.value].slice(0, MAX_TRADES)
  }

  const onMetrics: MessageHandler = (frame) => {
    const message = frame.data
    if (!isObject(message) || message.type !== 'account_metrics') return
    const m = (isObject(message.metrics) ? message.metrics : message) as Record<string, unknown>
    metrics.value = {
      balance: num(m.balance),
      equity: num(m.equity),
      margin: num(m.margin),
      free_margin: num(m.free_margin),
      margin_level: num(m.margin_level),
      total_pnl: num(m.total_pnl),
      leverage: m.leverage as number | undefined,
      currency: m.currency as string | undefined,
      timestamp: m.timestamp as number | undefined,
    }
    metricsLastUpdate.value = Date.now()
  }

  const onAlert: MessageHandler = (frame) => {
    if (!isObject(frame.data)) return
    const event = frame.data as AlertEvent
    switch (event.event_type) {
      case 'alert.triggered':
        sound.playError()
        bus.emit('alert:triggered', { alert: event })
        return
      case 'alert.created':
        bus.emit('alert:created', { alert: event })
        return
      case 'alert.updated':
        bus.emit('alert:updated', { alert: event })
        return
      case 'alert.deleted':
        bus.emit('alert:deleted', { alertId: event.alert_id })
        return
      default:
        return
    }
  }

  const topics = (id: string): Array<[string, MessageHandler]> => [
    [`position:${id}`, onPosition],
    [`order:${id}`, onOrder],
    [`trade:${id}`, onTrade],
    [`account:metrics:${id}`, onMetrics],
    [`alert:${id}`, onAlert],
  ]

  // ---- P&L stream
  function mergePnLSnapshot(items: PnlSnapshotMessage['positions']) {
    const map = positionMap.value
    let changed = false
    for (const item of items ?? []) {
      if (!isObject(item)) continue
      const id = num(item.id ?? item.position_id)
      const held = map.get(id)
      if (!held) continue
      map.set(id, { ...held, ...item, id: held.id, symbol_code: held.symbol_code || (item.symbol_code as string) })
      changed = true
    }
    if (changed) triggerRef(positionMap)
  }

  // Deltas carry each position's floating profit; the grid reads it from the positions too.
  function applyPnLDeltas(updates: Record<string, number>) {
    const map = positionMap.value
    let changed = false
    for (const [id, value] of Object.entries(updates ?? {})) {
      const held = map.get(num(id))
      if (!held) continue
      map.set(held.id, { ...held, unrealized_pnl: num(value) })
      changed = true
    }
    if (changed) triggerRef(positionMap)
  }

  function makeStream(accountId: string | null): PositionsPnLStream | null {
    if (!accountId) return null
    const stream = createPositionsPnL({ accountId, onPositions: mergePnLSnapshot, onUpdate: applyPnLDeltas }, connection)
    adoptPositionsPnL(stream)
    return stream
  }

  const userId = () => {
    const id = auth.loggedUser?.id
    return id === undefined || id === null || id === ('' as unknown) ? '' : String(id)
  }

  // ---- subscription
  function subscribeToTrading() {
    if (isSubscribed.value || !connection.isConnected.value) return
    const id = userId()
    if (!id) {
      console.warn('⚠️ Cannot subscribe to trading: No authenticated user')
      return
    }
    console.log('📡 Subscribing to trading data for user:', id)
    for (const [topic, handler] of topics(id)) connection.subscribe(topic, handler)
    if (!pnl || pnl.accountId !== id) {
      pnl?.unsubscribe()
      pnl = makeStream(id)
    }
    pnl?.subscribe()
    subscribedUserId = id
    isSubscribed.value = true
  }

  function unsubscribeFromTrading() {
    if (!isSubscribed.value) return
    const id = subscribedUserId
    console.log('📡 Unsubscribing from trading data for user:', id)
    if (id) for (const [topic, handler] of topics(id)) connection.unsubscribe(topic, handler)
    pnl?.unsubscribe()
    isSubscribed.value = false
    subscribedUserId = null
  }

  function clearData() {
    for (const t of orderTimers.values()) clearTimeout(t)
    orderTimers.clear()
    positionMap.value = new Map()
    orderMap.value = new Map()
    trades.value = []
    lastProtection.clear()
    metrics.value = null
    metricsLastUpdate.value = 0
    isSnapshotLoaded.value = false
    syncHeldSymbols()
  }

  // `since` is positionEventSeq() taken before the list was asked for: pushes
  // that arrived after it are newer than the list and are applied over it.
  function loadInitialPositions(list: PositionRecord[], since?: number) {
    const map = new Map<number, PositionRecord>()
    for (const p of list ?? []) if (p && present(p.id)) map.set(num(p.id), p)
    if (since !== undefined)
      for (const e of pushLog)
        if (e.seq > since) {
          if (e.record) map.set(e.id, { ...(map.get(e.id) ?? {}), ...e.record } as PositionRecord)
          else map.delete(e.id)
        }
    positionMap.value = map
    syncHeldSymbols()
    isSnapshotLoaded.value = true
    if (connection.isConnected.value && !isSubscribed.value) subscribeToTrading()
  }

  function setInitialMetrics(status: Pick<AccountStatus, 'balance' | 'equity' | 'margin'>) {
    const balance = num(status?.balance)
    const equity = num(status?.equity)
    const margin = num(status?.margin)
    metrics.value = {
      balance,
      equity,
      margin,
      free_margin: equity - margin,
      margin_level: margin === 0 ? 0 : (equity / margin) * 100,
      total_pnl: equity - balance,
    }
    metricsLastUpdate.value = Date.now()
  }

  function resetAccountData() {
    console.log('🔄 Resetting account data...')
    unsubscribeFromTrading()
    clearData()
    pnl?.clearAllPnL()
    console.log('✅ Account data reset complete')
  }

  function clearClosedPositions() {
    const map = positionMap.value
    let changed = false
    for (const [id, p] of map) if (!isOpen(p)) changed = map.delete(id) || changed
    if (changed) triggerRef(positionMap)
  }

  // ---- watchers, alive as long as the window
  const scope: EffectScope = effectScope(true)
  scope.run(() => {
    watch(
      () => connection.isConnected.value,
      (connected) => {
        if (connected && isSnapshotLoaded.value && !isSubscribed.value) subscribeToTrading()
      },
    )
    watch(userId, (now, before) => {
      if (before && now !== before) {
        console.log('👤 User changed from', before, 'to', now || '(none)')
        console.log('🔄 Clearing all positions and data...')
        unsubscribeFromTrading()
        clearData()
        pnl?.unsubscribe()
        pnl = makeStream(now || null)
        console.log('✅ All data cleared for user switch')
      }
      if (now && connection.isConnected.value && isSnapshotLoaded.value) subscribeToTrading()
    })
  })
  pnl = makeStream(userId() || null)

  return {
    positions,
    orders,
    trades: computed(() => trades.value),
    isSubscribed: computed(() => isSubscribed.value),
    isSnapshotLoaded: computed(() => isSnapshotLoaded.value),
    openPositions,
    closedPositions,
    positionsWithPnL: openPositions,
    accountMetrics,
    metricsLastUpdate: computed(() => metricsLastUpdate.value),
    isConnected: connection.isConnected,
    connectionState: connection.state,
    pnlIsHealthy: computed(() => pnl?.isHealthy.value ?? false),
    pnlDataLatency: computed(() => pnl?.dataLatency.value ?? 0),
    pnlLastUpdate: computed(() => pnl?.lastUpdateTime.value ?? 0),
    /** The current P&L stream (none without a signed-in user). */
    getPnLStream: () => pnl,
    loadInitialPositions,
    positionEventSeq: () => pushSeq,
    setInitialMetrics,
    mergePnLSnapshot,
    subscribeToTrading,
    unsubscribeFromTrading,
    getPositionById: (id: number | string) => positionMap.value.get(num(id)),
    getPositionsBySymbol: (code: string) => positions.value.filter((p) => p.symbol_code === code),
    getOrdersByStatus: (status: string) => orders.value.filter((o) => o.status === status),
    clearClosedPositions,
    resetAccountData,
    /** Stops the store's watchers and timers (the window is going away, or a test ends). */
    dispose: () => {
      scope.stop()
      unsubscribeFromTrading()
      clearData()
    },
  }
}

export type LiveTradingStore = ReturnType<typeof createLiveTrading>

let store: LiveTradingStore | null = null

/** The window's one live trading store, created on first use. */
export function useLiveTrading(): LiveTradingStore {
  if (!store) {
    // Its own scope: the store outlives the screen that first asked for it.
    const scope = effectScope(true)
    const created = scope.run(() => {
      const ticks = useMarketData()
      return createLiveTrading({ connection: useRealtimeConnection(), ticks })
    })!
    store = { ...created, dispose: () => { created.dispose(); scope.stop() } }
  }
  return store
}

/** Drops the window's store (each test starts from a fresh window). */
export function disposeLiveTrading(): void {
  store?.dispose()
  store = null
}
