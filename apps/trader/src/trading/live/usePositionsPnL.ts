import { computed, ref, shallowRef, triggerRef } from 'vue'
import { log } from '@/core'
import type { MessageHandler, RealtimeConnection, WsServerFrame } from '../connection'
import { useRealtimeConnection } from '../connection'
import type { PnlSnapshotMessage } from './types'

/** A ping keeps the stream healthy this long, an update this long. */
export const PNL_PING_FRESH_MS = 5000
export const PNL_UPDATE_FRESH_MS = 2000

export interface PositionsPnLOptions {
  accountId: string
  onUpdate?: (updates: Record<string, number>) => void
  onPing?: (ts: number) => void
  onError?: (error: unknown) => void
  onPositions?: (positions: PnlSnapshotMessage['positions']) => void
}

/** Health of the stream at `now`: quiet streams count as healthy until a first message arrives. */
export function pnlHealthy(subscribed: boolean, lastUpdate: number, lastPing: number, now: number): boolean {
  if (!subscribed) return false
  if (lastUpdate === 0 && lastPing === 0) return true
  return (lastPing > 0 && now - lastPing < PNL_PING_FRESH_MS) || (lastUpdate > 0 && now - lastUpdate < PNL_UPDATE_FRESH_MS)
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)

export function createPositionsPnL(options: PositionsPnLOptions, connection: RealtimeConnection) {
  const accountId = String(options.accountId)
  const topic = `positions:pnl:${accountId}`
  const pnlDataMap = shallowRef(new Map<string, number>())
  const lastUpdateTime = ref(0)
  const lastPingTime = ref(0)
  const isSubscribed = ref(false)
  const updateCount = ref(0)
  const pingCount = ref(0)
  // Ticks the health rule along; reading it makes the computed re-evaluate each second.
  const clock = ref(Date.now())
  let clockTimer: ReturnType<typeof setInterval> | null = null

  const handler: MessageHandler = (frame: WsServerFrame) => {
    const data = frame.data
    if (!isObject(data)) return
    try {
      if (Array.isArray(data.positions)) {
        options.onPositions?.(data.positions as PnlSnapshotMessage['positions'])
        lastUpdateTime.value = typeof data.ts === 'number' ? data.ts : Date.now()
        updateCount.value += 1
      } else if (data.type === 'delta' && isObject(data.updates)) {
        const map = pnlDataMap.value
        for (const [id, pnl] of Object.entries(data.updates)) map.set(String(id), Number(pnl))
        triggerRef(pnlDataMap)
        lastUpdateTime.value = typeof data.ts === 'number' ? data.ts : Date.now()
        updateCount.value += 1
        options.onUpdate?.(data.updates as Record<string, number>)
      } else if (data.type === 'ping') {
        lastPingTime.value = typeof data.ts === 'number' ? data.ts : Date.now()
        pingCount.value += 1
        options.onPing?.(lastPingTime.value)
      }
    } catch (e) {
      log.error('❌ Error handling PnL message:', e)
      options.onError?.(e)
    }
  }

  // The server sends the account's P&L to each of its connections without a "sub" frame, so the
  // handler joins the topic's set directly and the topic is not remembered for re-subscription.
  function subscribe() {
    if (isSubscribed.value || !connection.isConnected.value) return
    const handlers = connection.messageHandlers.value as Map<string, Set<MessageHandler>>
    let set = handlers.get(topic)
    if (!set) {
      set = new Set()
      handlers.set(topic, set)
    }
    set.add(handler)
    isSubscribed.value = true
    clock.value = Date.now()
    clockTimer ??= setInterval(() => (clock.value = Date.now()), 1000)
  }

  function unsubscribe() {
    if (!isSubscribed.value) return
    connection.unsubscribe(topic, handler)
    isSubscribed.value = false
    if (clockTimer) clearInterval(clockTimer)
    clockTimer = null
  }

  const isHealthy = computed(() => pnlHealthy(isSubscribed.value, lastUpdateTime.value, lastPingTime.value, Math.max(clock.value, Date.now())))
  const dataLatency = computed(() => (lastUpdateTime.value === 0 ? 0 : Math.max(clock.value, Date.now()) - lastUpdateTime.value))

  const getPnL = (id: number | string) => pnlDataMap.value.get(String(id))
  const hasPnL = (id: number | string) => pnlDataMap.value.has(String(id))
  function clearPnL(id: number | string) {
    if (pnlDataMap.value.delete(String(id))) triggerRef(pnlDataMap)
  }
  function clearAllPnL() {
    pnlDataMap.value = new Map()
    lastUpdateTime.value = 0
    lastPingTime.value = 0
    updateCount.value = 0
    pingCount.value = 0
  }

  function getStats() {
    return {
      positionsTracked: pnlDataMap.value.size,
      updatesReceived: updateCount.value,
      pingsReceived: pingCount.value,
      lastUpdate: lastUpdateTime.value,
      lastPing: lastPingTime.value,
      isHealthy: pnlHealthy(isSubscribed.value, lastUpdateTime.value, lastPingTime.value, Date.now()),
      dataLatency: lastUpdateTime.value === 0 ? 0 : Date.now() - lastUpdateTime.value,
    }
  }

  return {
    accountId,
    topic,
    pnlData: computed(() => [...pnlDataMap.value.entries()]),
    pnlDataMap,
    lastUpdateTime,
    lastPingTime,
    isSubscribed,
    updateCount,
    pingCount,
    isHealthy,
    dataLatency,
    isConnected: connection.isConnected,
    subscribe,
    unsubscribe,
    getPnL,
    hasPnL,
    clearPnL,
    clearAllPnL,
    getStats,
  }
}

export type PositionsPnLStream = ReturnType<typeof createPositionsPnL>

const streams = new Map<string, PositionsPnLStream>()

/** The window's P&L stream of one account; another account gets its own. */
export function usePositionsPnL(options: PositionsPnLOptions): PositionsPnLStream {
  const key = String(options.accountId)
  let stream = streams.get(key)
  if (!stream) {
    stream = createPositionsPnL(options, useRealtimeConnection())
    streams.set(key, stream)
  }
  return stream
}

/** Makes `stream` the one that `usePositionsPnL` answers for its account (the live store's own). */
export function adoptPositionsPnL(stream: PositionsPnLStream): void {
  streams.set(stream.accountId, stream)
}

/** Forgets the window's streams (each test starts from a fresh window). */
export function disposePositionsPnL(): void {
  for (const s of streams.values()) s.unsubscribe()
  streams.clear()
}
