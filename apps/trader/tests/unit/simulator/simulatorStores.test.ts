import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { SIMULATOR_STORAGE_KEY, useSimulatorStore, type SimulatorSession } from '@/simulator/sessions'
import { KEPT_EVENTS, KEPT_TRADES, handleSimulatorEvent, handleSimulatorEvents, useSimulatorEventsStore, type SimulatorEvent } from '@/simulator/events'

const event = (session_id: string, event_type: string, data: Record<string, unknown> = {}): SimulatorEvent => ({
  event_type, session_id, time_sim: '2025-03-07T10:00:00.000Z', timestamp: Date.now(), data,
})

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

describe('simulator store', () => {
  it('is written under "simulator" and read back by the next window', () => {
    const s = useSimulatorStore()
    s.setSessions([{ id: 'a', mode: 'backtest', status: 'created' } as SimulatorSession])
    s.addSession({ id: 'b', mode: 'replay', status: 'created' } as SimulatorSession)
    s.setCurrentSession(s.sessions[1])
    s.updateStatus('a', 'running')
    expect(JSON.parse(localStorage.getItem(SIMULATOR_STORAGE_KEY)!).sessions.map((x: SimulatorSession) => x.id)).toEqual(['b', 'a'])
    setActivePinia(createPinia())
    const next = useSimulatorStore()
    expect(next.replaySessions.map((x) => x.id)).toEqual(['b'])
    expect(next.backtestSessions[0].status).toBe('running')
    expect(next.currentSession?.status).toBe('running')
    next.removeSession('a')
    expect(next.currentSession).toBeNull()
  })
})

describe('session events', () => {
  it('keeps each session apart and applies the events by type', () => {
    const sessions = useSimulatorStore()
    sessions.setSessions([{ id: 'one', status: 'created' } as SimulatorSession])
    const store = useSimulatorEventsStore()
    handleSimulatorEvent(event('one', 'started'))
    handleSimulatorEvent(event('one', 'tick', { bid: 1.1, ask: 1.1002 }))
    handleSimulatorEvent(event('two', 'tick', { bid: 9, ask: 9.1 }))
    handleSimulatorEvent(event('one', 'position.opened', { position_id: 'p1', side: 'buy', volume: 0.1, open_price: 1.1 }))
    handleSimulatorEvent(event('one', 'position.update', { position_id: 'p1', current_price: 1.2, unrealized_pnl: 3, volume: 99 }))
    handleSimulatorEvent(event('one', 'position.update', { position_id: 'nope', current_price: 1 }))
    handleSimulatorEvent(event('one', 'order.filled', { order_id: 'never-placed', filled_price: 1.1 }))
    expect(sessions.sessions[0].status).toBe('running')
    expect(store.feed('one').currentTick).toEqual({ bid: 1.1, ask: 1.1002 })
    expect(store.feed('two').currentTick).toEqual({ bid: 9, ask: 9.1 })
    expect(store.openPositionsArray('one')).toEqual([{ position_id: 'p1', side: 'buy', volume: 0.1, open_price: 1.1, current_price: 1.2, unrealized_pnl: 3 }])
    expect(store.feed('one').filledOrders).toHaveLength(1)
    expect(store.feed('two').events).toHaveLength(1)
    expect(store.recentEvents('one', 2).map((e) => e.event_type)).toEqual(['order.filled', 'position.update'])
  })

  it('caps closed positions at the newest 500; counts profits, a missing one as 0', () => {
    const store = useSimulatorEventsStore()
    for (let i = 0; i < KEPT_TRADES + 1; i++) handleSimulatorEvent(event('s', 'position.closed', { position_id: `p${i}`, profit: 1 }))
    expect(store.closedPositionsCount('s')).toBe(500)
    expect(store.feed('s').closedPositions.at(-1)?.position_id).toBe('p1')

    for (const profit of [10, 5, -3, undefined]) handleSimulatorEvent(event('w', 'position.closed', { position_id: 'x', profit }))
    expect(store.totalProfitLoss('w')).toBe(12)
    expect(store.winningTrades('w')).toHaveLength(2)
    expect(store.losingTrades('w')).toHaveLength(1)
    expect(store.winRate('w')).toBe(50)
  })

  it("takes a frame's events in order: all bars and every listener see each one, the list keeps the newest", () => {
    const sessions = useSimulatorStore()
    sessions.setSessions([{ id: 'b', status: 'created' } as SimulatorSession])
    const store = useSimulatorEventsStore()
    const heard: string[] = []
    const stop = store.listen('b', (batch) => heard.push(...batch.map((e) => String(e.data.n))))
    const at = (n: number) => new Date(Date.UTC(2025, 2, 7) + n * 300_000).toISOString()
    const bars = Array.from({ length: KEPT_EVENTS + 10 }, (_, n) => ({ ...event('b', 'bar.close', { n }), time_sim: at(n), progress: n / 30 }))
    handleSimulatorEvents('b', [event('b', 'started', { n: 's' }), ...bars.slice(0, 5)])
    handleSimulatorEvents('b', bars.slice(5))
    stop()
    handleSimulatorEvents('b', [event('b', 'finished', { n: 'f' })])

    const f = store.feed('b')
    expect(f.bars.map((e) => e.data.n)).toEqual(bars.map((e) => e.data.n))
    expect(heard).toEqual(['s', ...bars.map((e) => String(e.data.n))])
    expect(f.events).toHaveLength(KEPT_EVENTS)
    expect(f.events.slice(0, 2).map((e) => e.data.n)).toEqual(['f', KEPT_EVENTS + 9])
    // "started" first in its frame still sets the status; time and progress are the frame's newest.
    expect(f.status).toBe('finished')
    expect(f.timeSim).toBe(at(KEPT_EVENTS + 9))
    expect(f.progress).toBeCloseTo((KEPT_EVENTS + 9) / 30)
    expect(sessions.sessions[0].status).toBe('finished')
  })

  it('an unknown event type is kept and warned about', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    handleSimulatorEvent(event('s', 'margin.whatever'))
    expect(useSimulatorEventsStore().feed('s').events).toHaveLength(1)
    expect(warn).toHaveBeenCalledWith('⚠️ Tipo de evento desconocido:', 'margin.whatever')
    warn.mockRestore()
  })
})
