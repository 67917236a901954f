import { markRaw, shallowReactive } from 'vue'
import { defineStore } from 'pinia'
import type { SimRecord, SimulatorEvent } from './types'

export const KEPT_TRADES = 500
// Events kept per session for the log and the toolbar; the chart takes every one as it arrives.
export const KEPT_EVENTS = 2000

/** Called with each batch of a session's events, in order of arrival. */
export type EventListener = (batch: readonly SimulatorEvent[]) => void

/** What one session's events say. */
export interface SessionFeed {
  events: SimulatorEvent[]
  currentTick: SimRecord | null
  currentEquity: SimRecord | null
  openPositions: Map<string, SimRecord>
  closedPositions: SimRecord[]
  pendingOrders: Map<string, SimRecord>
  filledOrders: SimRecord[]
  /** Every "bar.close" of the session, oldest first: a chart set up later starts from them. */
  bars: SimulatorEvent[]
  /** Set by "started", "finished" and "failed". */
  status: string | null
  /** The newest simulated time and progress the events told of. */
  timeSim: string | null
  progress: number | null
  readonly listeners: Set<EventListener>
}

const emptyFeed = (): SessionFeed =>
  shallowReactive({
    events: [],
    currentTick: null,
    currentEquity: null,
    openPositions: new Map(),
    closedPositions: [],
    pendingOrders: new Map(),
    filledOrders: [],
    bars: markRaw([]) as SimulatorEvent[],
    status: null,
    timeSim: null,
    progress: null,
    listeners: markRaw(new Set<EventListener>()),
  })

const keyOf = (v: unknown) => String(v ?? '')
const profitOf = (p: SimRecord) => {
  const n = Number(p.profit)
  return Number.isFinite(n) ? n : 0
}

// Kept apart per session: one session's events never reach another's view.
export const useSimulatorEventsStore = defineStore('simulatorEvents', () => {
  const feeds = shallowReactive(new Map<string, SessionFeed>())

  function feed(sessionId: string): SessionFeed {
    let f = feeds.get(sessionId)
    if (!f) {
      f = emptyFeed()
      feeds.set(sessionId, f)
    }
    return f
  }

  /** A batch of one session's events, oldest first: the list takes them newest first, in one change. */
  const addEvents = (id: string, batch: readonly SimulatorEvent[]) => {
    if (!batch.length) return
    const f = feed(id)
    const fresh = batch.length > KEPT_EVENTS ? batch.slice(batch.length - KEPT_EVENTS) : batch
    const kept = f.events.length + fresh.length > KEPT_EVENTS ? f.events.slice(0, KEPT_EVENTS - fresh.length) : f.events
    f.events = [...fresh].reverse().concat(kept)
    for (const e of batch) if (e.event_type === 'bar.close') f.bars.push(e)
  }
  const addEvent = (event: SimulatorEvent) => addEvents(event.session_id, [event])
  /** Hands the batch to the session's listeners. */
  const announce = (id: string, batch: readonly SimulatorEvent[]) => {
    for (const l of [...feed(id).listeners]) l(batch)
  }
  /** Follows a session's batches from now on; returns the function that stops it. */
  const listen = (id: string, l: EventListener) => {
    const f = feed(id)
    f.listeners.add(l)
    return () => f.listeners.delete(l)
  }
  const setStatus = (id: string, status: string) => (feed(id).status = status)
  /** Simulated time and progress only move forward. */
  const advance = (id: string, timeSim: string | undefined, progress: number | null) => {
    const f = feed(id)
    if (timeSim && (!f.timeSim || Date.parse(timeSim) > Date.parse(f.timeSim))) f.timeSim = timeSim
    if (progress !== null && (f.progress === null || progress > f.progress)) f.progress = progress
  }
  const updateTick = (id: string, data: SimRecord) => (feed(id).currentTick = data)
  const updateEquity = (id: string, data: SimRecord) => (feed(id).currentEquity = data)
  const addOrder = (id: string, data: SimRecord) => {
    const f = feed(id)
    f.pendingOrders = new Map(f.pendingOrders).set(keyOf(data.order_id), data)
  }
  const fillOrder = (id: string, data: SimRecord) => {
    const f = feed(id)
    const pending = new Map(f.pendingOrders)
    pending.delete(keyOf(data.order_id))
    f.pendingOrders = pending
    f.filledOrders = [data, ...f.filledOrders].slice(0, KEPT_TRADES)
  }
  const rejectOrder = (id: string, data: SimRecord) => {
    const f = feed(id)
    const pending = new Map(f.pendingOrders)
    pending.delete(keyOf(data.order_id))
    f.pendingOrders = pending
  }
  const openPosition = (id: string, data: SimRecord) => {
    const f = feed(id)
    f.openPositions = new Map(f.openPositions).set(keyOf(data.position_id), data)
  }
  const updatePosition = (id: string, data: SimRecord) => {
    const f = feed(id)
    const key = keyOf(data.position_id)
    const open = f.openPositions.get(key)
    if (!open) return
    f.openPositions = new Map(f.openPositions).set(key, { ...open, current_price: data.current_price, unrealized_pnl: data.unrealized_pnl })
  }
  const closePosition = (id: string, data: SimRecord) => {
    const f = feed(id)
    const open = new Map(f.openPositions)
    open.delete(keyOf(data.position_id))
    f.openPositions = open
    f.closedPositions = [data, ...f.closedPositions].slice(0, KEPT_TRADES)
  }

  const recentEvents = (id: string, n = 50) => feed(id).events.slice(0, n)
  const openPositionsArray = (id: string) => [...feed(id).openPositions.values()]
  const closedPositionsCount = (id: string) => feed(id).closedPositions.length
  const totalProfitLoss = (id: string) => feed(id).closedPositions.reduce((sum, p) => sum + profitOf(p), 0)
  const winningTrades = (id: string) => feed(id).closedPositions.filter((p) => profitOf(p) > 0)
  const losingTrades = (id: string) => feed(id).closedPositions.filter((p) => profitOf(p) < 0)
  const winRate = (id: string) => {
    const n = closedPositionsCount(id)
    return n ? (winningTrades(id).length / n) * 100 : 0
  }

  return {
    feeds, feed,
    addEvent, addEvents, announce, listen, setStatus, advance, updateTick, updateEquity, addOrder, fillOrder, rejectOrder, openPosition, updatePosition, closePosition,
    recentEvents, openPositionsArray, closedPositionsCount, totalProfitLoss, winningTrades, losingTrades, winRate,
  }
})
