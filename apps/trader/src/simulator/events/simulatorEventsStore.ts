import { shallowReactive } from 'vue'
import { defineStore } from 'pinia'
import type { SimRecord, SimulatorEvent } from './types'

export const KEPT_TRADES = 500
// Events kept per session: the backtest view reads the newest 100, the replay chart all it is given.
export const KEPT_EVENTS = 2000

/** What one session's events say. */
export interface SessionFeed {
  events: SimulatorEvent[]
  currentTick: SimRecord | null
  currentEquity: SimRecord | null
  openPositions: Map<string, SimRecord>
  closedPositions: SimRecord[]
  pendingOrders: Map<string, SimRecord>
  filledOrders: SimRecord[]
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

  const addEvent = (event: SimulatorEvent) => {
    const f = feed(event.session_id)
    f.events = [event, ...(f.events.length >= KEPT_EVENTS ? f.events.slice(0, KEPT_EVENTS - 1) : f.events)]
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
    addEvent, updateTick, updateEquity, addOrder, fillOrder, openPosition, updatePosition, closePosition,
    recentEvents, openPositionsArray, closedPositionsCount, totalProfitLoss, winningTrades, losingTrades, winRate,
  }
})
