import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { bus } from '@/core/bus'
import { useAuthStore } from '@/core/stores/auth'
import type { RealtimeConnection } from '@/trading/connection/RealtimeConnection'
import { disposeRealtimeConnection, useRealtimeConnection } from '@/trading/connection/useRealtimeConnection'
import { useMarketData } from '@/trading/market'
import { createLiveTrading, type LiveTradingStore } from '@/trading/live/useLiveTrading'
import { disposePositionsPnL, usePositionsPnL } from '@/trading/live/usePositionsPnL'
import { FakeSocket } from '../support/fakeSocket'

const URL_A = 'ws://127.0.0.1:9/app/ws?token=t'
const USER = 7

let connection: RealtimeConnection
let ws: FakeSocket
let store: LiveTradingStore
let sounds: string[]
let events: Array<[string, unknown]>
const record = (name: string) => (payload: unknown) => events.push([name, payload])
const BUS_EVENTS = ['position:sl-tp-updated', 'position:closed', 'order:modified', 'alert:triggered', 'alert:created', 'alert:updated', 'alert:deleted'] as const
const handlers = BUS_EVENTS.map((n) => [n, record(n)] as const)

function signIn(id: number) {
  const auth = useAuthStore()
  auth.token = `tok-${id}`
  auth.loggedUser = { id, number: 10000 + id }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {})
  setActivePinia(createPinia())
  signIn(USER)
  connection = useRealtimeConnection({ url: URL_A })
  connection.connect()
  ws = FakeSocket.last
  ws.open()
  sounds = []
  events = []
  for (const [n, h] of handlers) bus.on(n, h)
  store = createLiveTrading({
    connection,
    ticks: useMarketData(),
    sound: { playSuccess: async () => void sounds.push('success'), playError: async () => void sounds.push('error') },
  })
})

afterEach(() => {
  store.dispose()
  disposePositionsPnL()
  for (const [n, h] of handlers) bus.off(n, h)
  disposeRealtimeConnection()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const push = (topic: string, data: unknown) => ws.push({ op: 'push', topic, data })
const pos = (id: number, symbol = 'EURUSD', extra: Record<string, unknown> = {}) => ({
  id, symbol_code: symbol, side: 0, qty: '1', avg_price: '1.10005', ...extra,
})
const subTopics = () => ws.sentOps('sub').flatMap((f) => f.topics as string[])
const unsubTopics = () => ws.sentOps('unsub').flatMap((f) => f.topics as string[])
const named = (name: string) => events.filter(([n]) => n === name).map(([, p]) => p)

describe('subscribing', () => {
  it('follows the five user topics and the P&L stream once the snapshot is loaded, and holds open symbols', () => {
    expect(store.isSubscribed.value).toBe(false)
    store.loadInitialPositions([pos(1, 'EURUSD'), pos(2, 'USDJPY'), pos(3, 'GBPUSD', { closed_at: '2024-01-01T00:00:00Z' })])
    expect(store.isSnapshotLoaded.value).toBe(true)
    expect(store.isSubscribed.value).toBe(true)
    expect(subTopics()).toEqual(['tick:EURUSD', 'tick:USDJPY', 'position:7', 'order:7', 'trade:7', 'account:metrics:7', 'alert:7'])
    // The P&L topic gets a handler but no "sub" frame and is not remembered.
    expect(connection.messageHandlers.value.get('positions:pnl:7')?.size).toBe(1)
    expect(connection.subscriptions.value).not.toContain('positions:pnl:7')
    expect(store.openPositions.value.map((p) => p.id)).toEqual([1, 2])
    expect(store.closedPositions.value.map((p) => p.id)).toEqual([3])
    store.subscribeToTrading()
    expect(ws.sentOps('sub')).toHaveLength(7)
  })

  it('waits for the connection when the snapshot comes first, and warns without a user', async () => {
    connection.disconnect()
    await nextTick()
    store.loadInitialPositions([])
    expect(store.isSubscribed.value).toBe(false)
    connection.connect()
    FakeSocket.last.open()
    await nextTick()
    expect(store.isSubscribed.value).toBe(true)

    store.unsubscribeFromTrading()
    useAuthStore().loggedUser = null
    store.subscribeToTrading()
    expect(store.isSubscribed.value).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('⚠️ Cannot subscribe to trading: No authenticated user')
  })

  it('on a user switch releases the old topics, clears everything and waits for a new snapshot', async () => {
    store.loadInitialPositions([pos(1)])
    push('trade:7', { id: 1 })
    push('account:metrics:7', { type: 'account_metrics', balance: 5 })
    signIn(8)
    await nextTick()
    expect(unsubTopics()).toEqual(expect.arrayContaining(['position:7', 'order:7', 'trade:7', 'account:metrics:7', 'alert:7', 'tick:EURUSD']))
    expect(connection.messageHandlers.value.has('positions:pnl:7')).toBe(false)
    expect(store.positions.value).toEqual([])
    expect(store.trades.value).toEqual([])
    expect(store.accountMetrics.value.balance).toBe(0)
    expect(store.isSubscribed.value).toBe(false)
    expect(store.isSnapshotLoaded.value).toBe(false)
    expect(subTopics().some((t) => t.endsWith(':8'))).toBe(false)

    store.loadInitialPositions([])
    expect(subTopics()).toEqual(expect.arrayContaining(['position:8', 'alert:8']))
    expect(connection.messageHandlers.value.get('positions:pnl:8')?.size).toBe(1)
  })

  it('releases the subscribed user\'s topics even after a sign-out', async () => {
    store.loadInitialPositions([])
    useAuthStore().loggedUser = null
    await nextTick()
    expect(unsubTopics()).toEqual(['position:7', 'order:7', 'trade:7', 'account:metrics:7', 'alert:7'])
    expect(store.getPnLStream()).toBeNull()
  })

  it('resetAccountData unsubscribes and empties the store', () => {
    store.loadInitialPositions([pos(1)])
    store.setInitialMetrics({ balance: 1, equity: 1, margin: 0 })
    store.resetAccountData()
    expect(store.isSubscribed.value).toBe(false)
    expect(store.positions.value).toEqual([])
    expect(store.metricsLastUpdate.value).toBe(0)
    expect(store.isSnapshotLoaded.value).toBe(false)
    expect(store.getPnLStream()?.isSubscribed.value).toBe(false)
    expect(unsubTopics()).toContain('tick:EURUSD')
  })
})

describe('position pushes', () => {
  beforeEach(() => store.loadInitialPositions([]))

  it('opens, updates, partially closes and closes a position with its sounds and events', () => {
    push('position:7', { event_type: 'position.opened', ...pos(11, 'XAUUSD') })
    expect(store.getPositionById(11)?.symbol_code).toBe('XAUUSD')
    expect(subTopics()).toContain('tick:XAUUSD')
    expect(sounds).toEqual(['success'])

    push('position:7', { event_type: 'position.partiallyClosed', id: 11, qty: '0.5' })
    push('position:7', { event_type: 'position.partially_closed', id: 11, qty: '0.25' })
    expect(store.getPositionById(11)).toMatchObject({ qty: '0.25', symbol_code: 'XAUUSD', avg_price: '1.10005' })
    expect(named('position:sl-tp-updated')).toEqual([])

    push('position:7', { event_type: 'position.closed', id: 11, symbol_code: 'XAUUSD', realized_pnl: '-5' })
    expect(store.getPositionById(11)).toBeUndefined()
    expect(named('position:closed')).toEqual([{ positionId: 11 }])
    expect(sounds).toEqual(['success', 'error'])
    expect(unsubTopics()).toContain('tick:XAUUSD')
  })

  it.each([
    ['realized 0', 'success', { realized_pnl: 0, unrealized_pnl: -3 }],
    ['realized -5', 'error', { realized_pnl: -5 }],
    ['only unrealized 2', 'success', { unrealized_pnl: '2' }],
    ['only unrealized -2', 'error', { unrealized_pnl: -2 }],
    ['no figures', 'success', {}],
  ])('a close with %s plays the %s sound', (_n, sound, figures) => {
    push('position:7', { event_type: 'position.opened', ...pos(5) })
    sounds.length = 0
    push('position:7', { event_type: 'position.closed', id: 5, ...figures })
    expect(sounds).toEqual([sound])
  })

  it('keeps a symbol held while another of its positions is open', () => {
    push('position:7', { event_type: 'position.opened', ...pos(1) })
    push('position:7', { event_type: 'position.opened', ...pos(2) })
    expect(subTopics().filter((t) => t === 'tick:EURUSD')).toHaveLength(1)
    push('position:7', { event_type: 'position.closed', id: 1, symbol_code: 'EURUSD', realized_pnl: 1 })
    expect(unsubTopics()).not.toContain('tick:EURUSD')
    push('position:7', { event_type: 'position.closed', id: 2, symbol_code: 'EURUSD', realized_pnl: 1 })
    expect(unsubTopics()).toContain('tick:EURUSD')
  })

  it('raises "position:sl-tp-updated" once per change of SL, TP or trailing state', () => {
    push('position:7', { event_type: 'position.opened', ...pos(3) })
    const update = (fields: Record<string, unknown>) => push('position:7', { event_type: 'position.updated', id: 3, ...fields })
    update({ stop_loss: '1.09', take_profit: '1.12' })
    update({ stop_loss: '1.09', take_profit: '1.12', mark_price: '1.1003' })
    expect(named('position:sl-tp-updated')).toEqual([{ positionId: 3, stopLoss: '1.09', takeProfit: '1.12', trailingStopEnabled: false }])
    update({ ts_enabled: true })
    update({ ts_enabled: true, ts_price: '1.095' })
    update({ ts_price: '1.095' })
    expect(named('position:sl-tp-updated').slice(1)).toEqual([
      { positionId: 3, stopLoss: '1.09', takeProfit: '1.12', trailingStopEnabled: true },
      { positionId: 3, stopLoss: '1.09', takeProfit: '1.12', trailingStop: '1.095', trailingStopEnabled: true },
    ])
    expect(store.getPositionById(3)?.mark_price).toBe('1.1003')
  })

  it('stores an update for a position not yet held, and ignores unknown or untyped pushes', () => {
    push('position:7', { event_type: 'position.updated', ...pos(9, 'USDJPY') })
    expect(store.getPositionById(9)?.symbol_code).toBe('USDJPY')
    push('position:7', { ...pos(10) })
    push('position:7', { event_type: 'position.teleported', ...pos(12) })
    push('position:7', 'not an object')
    expect(store.positions.value.map((p) => p.id)).toEqual([9])
  })
})

describe('a list read while pushes arrive', () => {
  it('keeps the pushes that came after the list was asked for', () => {
    store.loadInitialPositions([pos(1), pos(2)])
    const since = store.positionEventSeq()
    // While the list is on its way: 3 opens, 2 closes, 1 moves its stop.
    push('position:7', { event_type: 'position.opened', ...pos(3) })
    push('position:7', { event_type: 'position.closed', ...pos(2), closed_at: '2024-01-01T00:00:00Z' })
    push('position:7', { event_type: 'position.updated', id: 1, stop_loss: '1.05' })
    // The answer was read before those pushes.
    store.loadInitialPositions([pos(1), pos(2)], since)
    expect(store.openPositions.value.map((p) => p.id).sort()).toEqual([1, 3])
    expect(store.openPositions.value.find((p) => p.id === 1)?.stop_loss).toBe('1.05')
  })

  it('without a mark the list replaces what is there', () => {
    push('position:7', { event_type: 'position.opened', ...pos(3) })
    store.loadInitialPositions([pos(1)])
    expect(store.openPositions.value.map((p) => p.id)).toEqual([1])
  })
})

describe('order, trade, metrics and alert pushes', () => {
  beforeEach(() => store.loadInitialPositions([]))

  it('keeps the last push per order and drops final orders 30 s later; a rejection plays the error sound', () => {
    push('order:7', { order_id: 1, status: 'accepted', limit_price: '1.09' })
    push('order:7', { order_id: 2, status: 'rejected' })
    push('order:7', { order_id: 3, status: 'filled' })
    push('order:7', { order_id: 1, status: 'accepted', limit_price: '1.08' })
    expect(store.orders.value.map((o) => [o.order_id, o.status])).toEqual([[1, 'accepted'], [2, 'rejected'], [3, 'filled']])
    expect(store.getOrdersByStatus('accepted')[0]!.limit_price).toBe('1.08')
    expect(sounds).toEqual(['error'])
    vi.advanceTimersByTime(29_999)
    expect(store.orders.value).toHaveLength(3)
    vi.advanceTimersByTime(1)
    expect(store.orders.value.map((o) => o.order_id)).toEqual([1])
  })

  it('turns "order.modified" into a bus event and stores nothing', () => {
    push('order:7', { event_type: 'order.modified', order_id: 4, limit_price: '1.07', stop_price: null, stop_loss: '1.05', take_profit: null, version: 3 })
    expect(named('order:modified')).toEqual([{ orderId: 4, limitPrice: '1.07', stopPrice: null, stopLoss: '1.05', takeProfit: null, version: 3 }])
    expect(store.orders.value).toEqual([])
  })

  it('keeps the 100 newest trades, newest first', () => {
    for (let i = 1; i <= 105; i++) push('trade:7', { id: i })
    expect(store.trades.value).toHaveLength(100)
    expect(store.trades.value[0]).toEqual({ id: 105 })
    expect(store.trades.value[99]).toEqual({ id: 6 })
  })

  it('reads metrics nested or at the top level alike and counts open positions locally', () => {
    const figures = { balance: 1000, equity: 1020, margin: 50, free_margin: 970, margin_level: 2040, total_pnl: 20, leverage: 100, currency: 'USD', timestamp: 5 }
    push('position:7', { event_type: 'position.opened', ...pos(1) })
    push('account:metrics:7', { type: 'account_metrics', metrics: { ...figures, open_positions: 99 } })
    const nested = { ...store.accountMetrics.value }
    push('account:metrics:7', { type: 'account_metrics', ...figures, open_positions: 99 })
    expect(store.accountMetrics.value).toEqual(nested)
    expect(nested).toEqual({ ...figures, open_positions: 1 })
    expect(store.metricsLastUpdate.value).toBe(Date.now())
    push('account:metrics:7', { type: 'other', balance: 1 })
    expect(store.accountMetrics.value.balance).toBe(1000)
  })

  it.each([
    [{ balance: 1000, equity: 1050, margin: 200 }, { free_margin: 850, margin_level: 525, total_pnl: 50 }],
    [{ balance: 1000, equity: 1000, margin: 0 }, { free_margin: 1000, margin_level: 0, total_pnl: 0 }],
  ])('seeds the metrics from the account status %j', (status, expected) => {
    expect(store.accountMetrics.value).toMatchObject({ balance: 0, equity: 0, open_positions: 0 })
    store.setInitialMetrics(status)
    expect(store.accountMetrics.value).toMatchObject({ ...status, ...expected, open_positions: 0 })
  })

  it('raises the alert events and plays the error sound for a triggered alert', () => {
    push('alert:7', { event_type: 'alert.triggered', id: 1, symbol_code: 'EURUSD' })
    push('alert:7', { event_type: 'alert.created', id: 2 })
    push('alert:7', { event_type: 'alert.updated', id: 2 })
    push('alert:7', { event_type: 'alert.deleted', alert_id: 2 })
    push('alert:7', { event_type: 'alert.unknown', id: 3 })
    expect(events).toEqual([
      ['alert:triggered', { alert: { event_type: 'alert.triggered', id: 1, symbol_code: 'EURUSD' } }],
      ['alert:created', { alert: { event_type: 'alert.created', id: 2 } }],
      ['alert:updated', { alert: { event_type: 'alert.updated', id: 2 } }],
      ['alert:deleted', { alertId: 2 }],
    ])
    expect(sounds).toEqual(['error'])
  })
})

describe('profit and loss into the positions', () => {
  beforeEach(() => store.loadInitialPositions([pos(12), pos(13, 'USDJPY')]))

  it('merges snapshot items by id or position_id and ignores positions not held', () => {
    push('positions:pnl:7', { positions: [{ position_id: 12, unrealized_pnl: 4.5, mark_price: '1.1005', symbol_code: 'OTHER' }, { id: 99, unrealized_pnl: 1 }], ts: Date.now() })
    expect(store.getPositionById(12)).toMatchObject({ unrealized_pnl: 4.5, mark_price: '1.1005', symbol_code: 'EURUSD' })
    expect(store.getPositionById(99)).toBeUndefined()
    expect(store.positions.value).toHaveLength(2)
  })

  it('is the stream that usePositionsPnL answers for the account', () => {
    expect(usePositionsPnL({ accountId: '7' })).toBe(store.getPnLStream())
  })

  it('applies deltas to the positions too', () => {
    push('positions:pnl:7', { type: 'delta', updates: { '13': -2.25, '99': 1 }, ts: Date.now() })
    expect(store.getPositionById(13)?.unrealized_pnl).toBe(-2.25)
    expect(store.getPnLStream()?.getPnL(13)).toBe(-2.25)
    expect(store.positions.value).toHaveLength(2)
  })
})
