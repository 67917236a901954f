import { computed, effectScope, ref, shallowRef, triggerRef, watch, type EffectScope } from 'vue'
import { log, bus, useAuthStore, useSound, type AccountStatus } from '@/core'
import { useMarketData } from '../market'
import { useRealtimeConnection, type MessageHandler, type RealtimeConnection, type WsServerFrame } from '../connection'
import { adoptPositionsPnL, createPositionsPnL, type PositionsPnLStream } from './usePositionsPnL'
import type { PositionProtection, PositionRecord } from '../positions'
import type { AccountMetrics, AlertEvent, OrderEvent, PnlSnapshotMessage, PositionEvent, TradeEvent } from './types'
import { createPositionBook, isOpenPosition as isOpen } from './positionBook'
import { createOrderFeed } from './orderFeed'
import { createHeldSymbols, type TickTopics } from './heldSymbols'

export { FINAL_ORDER_LINGER_MS } from './orderFeed'
export type { TickTopics } from './heldSymbols'
export const MAX_TRADES = 100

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
const present = (v: unknown) => v !== undefined && v !== null

export function createLiveTrading(deps: LiveTradingDeps) {
  const { connection, ticks } = deps
  const auth = useAuthStore()
  const sound = deps.sound ?? useSound()

  // The book and the feed are plain data; these refs tell the views they changed.
  const book = createPositionBook()
  const bookVersion = shallowRef(0)
  const bookChanged = () => triggerRef(bookVersion)
  const orderVersion = shallowRef(0)
  const orderFeed = createOrderFeed(() => triggerRef(orderVersion))
  const trades = shallowRef<TradeEvent[]>([])
  const isSubscribed = ref(false)
  const isSnapshotLoaded = ref(false)
  const metrics = ref<Omit<AccountMetrics, 'open_positions'> | null>(null)
  const metricsLastUpdate = ref(0)
  let subscribedUserId: string | null = null
  const lastProtection = new Map<number, { sl: unknown; tp: unknown; ts_price: unknown; ts_enabled: unknown }>()
  const held = createHeldSymbols(ticks)
  let pnl: PositionsPnLStream | null = null

  const positions = computed(() => (bookVersion.value, [...book.values()]))
  const orders = computed(() => (orderVersion.value, [...orderFeed.values()]))
  const openPositions = computed(() => positions.value.filter(isOpen))
  const closedPositions = computed(() => positions.value.filter((p) => !isOpen(p)))
  const accountMetrics = computed<AccountMetrics>(() => ({
    ...(metrics.value ?? { balance: 0, equity: 0, margin: 0, free_margin: 0, margin_level: 0, total_pnl: 0 }),
    open_positions: openPositions.value.length,
  }))

  // Holds exactly the symbols that open positions need.
  const syncHeldSymbols = () => held.sync(openPositions.value.map((p) => p.symbol_code))

  // ---- push handlers
  function announceProtection(p: PositionRecord) {
    const seen = { sl: p.stop_loss ?? null, tp: p.take_profit ?? null, ts_price: p.ts_price ?? null, ts_enabled: p.ts_enabled ?? false }
    const last = lastProtection.get(p.id)
    if (last && last.sl === seen.sl && last.tp === seen.tp && last.ts_price === seen.ts_price && last.ts_enabled === seen.ts_enabled) return
    lastProtection.set(p.id, seen)
    const payload: PositionProtection = { positionId: Number(p.id), trailingStopEnabled: p.ts_enabled ?? false }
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
        if (!book.open(event)) return
        bookChanged()
        held.hold(event.symbol_code)
        sound.playSuccess()
        return
      }
      case 'position.updated': {
        const merged = book.merge(event)
        if (merged) bookChanged()
        if (merged) announceProtection(merged)
        return
      }
      case 'position.partially_closed':
      case 'position.partiallyClosed': {
        if (book.merge(event)) bookChanged()
        return
      }
      case 'position.closed': {
        const { id, held: was, removed } = book.close(event.id)
        if (removed) bookChanged()
        lastProtection.delete(id)
        bus.emit('position:closed', { positionId: id })
        const result = present(event.realized_pnl) ? num(event.realized_pnl) : present(event.unrealized_pnl) ? num(event.unrealized_pnl) : 0
        if (result < 0) sound.playError()
        else sound.playSuccess()
        const code = event.symbol_code ?? was?.symbol_code
        if (code && !openPositions.value.some((p) => p.symbol_code === code)) held.release(code)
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
    if (orderFeed.apply(event) === 'rejected') sound.playError()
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
    if (book.mergePnLSnapshot(items)) bookChanged()
  }
  function applyPnLDeltas(updates: Record<string, number>) {
    if (book.applyPnLDeltas(updates)) bookChanged()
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
      log.warn('⚠️ Cannot subscribe to trading: No authenticated user')
      return
    }
    log.info('📡 Subscribing to trading data for user:', id)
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
    log.info('📡 Unsubscribing from trading data for user:', id)
    if (id) for (const [topic, handler] of topics(id)) connection.unsubscribe(topic, handler)
    pnl?.unsubscribe()
    isSubscribed.value = false
    subscribedUserId = null
  }

  function clearData() {
    orderFeed.clear()
    triggerRef(orderVersion)
    book.clear()
    bookChanged()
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
    book.load(list, since)
    bookChanged()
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
    log.info('🔄 Resetting account data...')
    unsubscribeFromTrading()
    clearData()
    pnl?.clearAllPnL()
    log.info('✅ Account data reset complete')
  }

  function clearClosedPositions() {
    if (book.clearClosed()) bookChanged()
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
        log.info('👤 User changed from', before, 'to', now || '(none)')
        log.info('🔄 Clearing all positions and data...')
        unsubscribeFromTrading()
        clearData()
        pnl?.unsubscribe()
        pnl = makeStream(now || null)
        log.info('✅ All data cleared for user switch')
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
    positionEventSeq: () => book.pushSeq(),
    setInitialMetrics,
    mergePnLSnapshot,
    subscribeToTrading,
    unsubscribeFromTrading,
    getPositionById: (id: number | string) => (bookVersion.value, book.get(id)),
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
