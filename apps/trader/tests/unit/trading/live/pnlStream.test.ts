import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createRealtimeConnection, type RealtimeConnection } from '@/trading/connection/RealtimeConnection'
import { createPositionsPnL, pnlHealthy } from '@/trading/live/usePositionsPnL'
import { FakeSocket } from '../support/fakeSocket'

let connection: RealtimeConnection
let ws: FakeSocket
const T0 = 1_700_000_000_000

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(T0)
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  for (const m of ['log', 'warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => {})
  connection = createRealtimeConnection({ url: 'ws://127.0.0.1:9/app/ws?token=t' })
  connection.connect()
  ws = FakeSocket.last
  ws.open()
})
afterEach(() => {
  connection.disconnect()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const push = (data: unknown) => ws.push({ op: 'push', topic: 'positions:pnl:3', data })

function stream(extra: Partial<Parameters<typeof createPositionsPnL>[0]> = {}) {
  const calls = { positions: [] as unknown[], updates: [] as unknown[], pings: [] as unknown[], errors: [] as unknown[] }
  const s = createPositionsPnL(
    {
      accountId: '3',
      onPositions: (p) => calls.positions.push(p),
      onUpdate: (u) => calls.updates.push(u),
      onPing: (t) => calls.pings.push(t),
      onError: (e) => calls.errors.push(e),
      ...extra,
    },
    connection,
  )
  return { s, calls }
}

describe('the P&L stream', () => {
  it('attaches without a "sub" frame and detaches without leaving a handler', () => {
    const { s } = stream()
    expect(s.topic).toBe('positions:pnl:3')
    s.subscribe()
    s.subscribe()
    expect(connection.messageHandlers.value.get('positions:pnl:3')?.size).toBe(1)
    expect(ws.sentOps('sub')).toEqual([])
    s.unsubscribe()
    expect(connection.messageHandlers.value.has('positions:pnl:3')).toBe(false)
    expect(s.isSubscribed.value).toBe(false)
  })

  it('does not attach while the connection is down', () => {
    connection.disconnect()
    const { s } = stream()
    s.subscribe()
    expect(s.isSubscribed.value).toBe(false)
  })

  it('handles snapshots, deltas and pings, and ignores data that is not an object', () => {
    const { s, calls } = stream()
    s.subscribe()
    push({ positions: [{ id: 1, unrealized_pnl: 2 }], ts: T0 - 10 })
    push({ positions: [{ id: 1, unrealized_pnl: 3 }] })
    expect(calls.positions).toEqual([[{ id: 1, unrealized_pnl: 2 }], [{ id: 1, unrealized_pnl: 3 }]])
    expect(s.lastUpdateTime.value).toBe(T0)
    push({ type: 'delta', updates: { 1: 4.5, 2: -1 }, ts: T0 + 5 })
    expect(calls.updates).toEqual([{ 1: 4.5, 2: -1 }])
    expect(s.pnlData.value).toEqual([['1', 4.5], ['2', -1]])
    expect([s.getPnL(1), s.hasPnL('2'), s.hasPnL(3)]).toEqual([4.5, true, false])
    push({ type: 'ping', ts: T0 + 6 })
    push('text')
    push(null)
    push({ type: 'other' })
    expect(calls.pings).toEqual([T0 + 6])
    expect(s.getStats()).toMatchObject({ positionsTracked: 2, updatesReceived: 3, pingsReceived: 1, lastUpdate: T0 + 5, lastPing: T0 + 6 })
    s.clearPnL('1')
    expect(s.hasPnL(1)).toBe(false)
    s.clearAllPnL()
    expect(s.getStats()).toMatchObject({ positionsTracked: 0, updatesReceived: 0, pingsReceived: 0, lastUpdate: 0, lastPing: 0, dataLatency: 0 })
  })

  it('passes a failing callback to onError', () => {
    const { s, calls } = stream({ onPositions: () => { throw new Error('boom') } })
    s.subscribe()
    push({ positions: [] })
    expect(calls.errors).toHaveLength(1)
    expect(console.error).toHaveBeenCalledWith('❌ Error handling PnL message:', expect.any(Error))
  })
})

describe('P&L health', () => {
  it.each([
    ['not subscribed', false, 0, 0, false],
    ['subscribed with no messages yet', true, 0, 0, true],
    ['a ping 4 s ago', true, 0, T0 - 4000, true],
    ['a ping 6 s ago, an update 3 s ago', true, T0 - 3000, T0 - 6000, false],
    ['a ping 6 s ago, an update 1.5 s ago', true, T0 - 1500, T0 - 6000, true],
    ['an update exactly 2 s ago, no ping', true, T0 - 2000, 0, false],
  ])('%s → %s', (_n, subscribed, lastUpdate, lastPing, healthy) => {
    expect(pnlHealthy(subscribed, lastUpdate, lastPing, T0)).toBe(healthy)
  })

  it('turns unhealthy as time passes without pings, and the latency grows', async () => {
    const { s } = stream()
    s.subscribe()
    expect(s.isHealthy.value).toBe(true)
    push({ type: 'ping', ts: Date.now() })
    push({ type: 'delta', updates: {}, ts: Date.now() })
    vi.advanceTimersByTime(4000)
    expect(s.isHealthy.value).toBe(true)
    expect(s.dataLatency.value).toBe(4000)
    vi.advanceTimersByTime(1000)
    expect(s.isHealthy.value).toBe(false)
    push({ type: 'ping', ts: Date.now() })
    expect(s.isHealthy.value).toBe(true)
    s.unsubscribe()
    expect(s.isHealthy.value).toBe(false)
  })
})
