import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { defineComponent } from 'vue'
import { ApiError, setApiClient, type HttpClient, type HttpRequest } from '@/core/api'
import { useSimulatorStore, type SimulatorSession } from '@/simulator/sessions'
import { handleSimulatorEvent, handleSimulatorEvents, type SimulatorEvent } from '@/simulator/events'
import { POLL_MS, useSessionView } from '@/simulator/views/useSessionView'

const record = (status: string, progress: number) => ({ id: 's1', mode: 'backtest', status, progress }) as unknown as SimulatorSession

// Answers each GET of the session with the server's record as it stands.
function server(state: { now: SimulatorSession }) {
  const seen: HttpRequest[] = []
  const client: HttpClient = {
    request: <T>(req: HttpRequest) => {
      seen.push(req)
      return Promise.resolve((req.method === 'GET' ? { ...state.now } : {}) as T)
    },
  }
  setApiClient(client)
  return seen
}

let pinia: Pinia
beforeEach(() => {
  localStorage.clear()
  setActivePinia((pinia = createPinia()))
})
afterEach(() => setApiClient(null))

describe('a session view', () => {
  it('reads the final record when the end comes after a record read mid-run', async () => {
    // The list holds the session, as it does once the session was created or listed.
    useSimulatorStore().setSessions([record('created', 0)])
    const state = { now: record('created', 0) }
    const seen = server(state)
    let view!: ReturnType<typeof useSessionView>
    const w = mount(defineComponent({ setup: () => ((view = useSessionView('s1', 'backtest')), () => null) }), { global: { plugins: [pinia] } })
    await flushPromises()

    // Run: the server has played part of the backtest when the view reads it back.
    state.now = record('running', 46.3)
    await view.act(view.api.runSession, () => {}, 'Failed to start session')
    expect(view.session.value?.progress).toBe(46.3)

    state.now = record('finished', 100)
    const reads = seen.filter((r) => r.method === 'GET').length
    const end: SimulatorEvent = { event_type: 'finished', session_id: 's1', time_sim: '2025-03-07T10:00:00.000Z', timestamp: Date.now(), data: {} }
    handleSimulatorEvent(end)
    await flushPromises()
    expect(seen.filter((r) => r.method === 'GET').length).toBe(reads + 1)
    expect(view.session.value).toMatchObject({ status: 'finished', progress: 100 })
    w.unmount()
  })
  it('shows the time and progress of the events between polls, never going back', async () => {
    const start = { ...record('running', 10), mode: 'replay', current_time_sim: '2025-03-07T10:00:00Z' } as unknown as SimulatorSession
    useSimulatorStore().setSessions([start])
    server({ now: start })
    let view!: ReturnType<typeof useSessionView>
    const w = mount(defineComponent({ setup: () => ((view = useSessionView('s1', 'replay')), () => null) }), { global: { plugins: [pinia] } })
    await flushPromises()
    const tick = (time_sim: string, progress: number): SimulatorEvent => ({ event_type: 'tick', session_id: 's1', time_sim, timestamp: 0, progress, data: {} })

    handleSimulatorEvents('s1', [tick('2025-03-07T10:05:00Z', 12.5), tick('2025-03-07T10:10:00Z', 15)])
    expect(view.session.value).toMatchObject({ current_time_sim: '2025-03-07T10:10:00Z', progress: 15 })
    handleSimulatorEvent(tick('2025-03-07T09:00:00Z', 1))
    expect(view.session.value).toMatchObject({ current_time_sim: '2025-03-07T10:10:00Z', progress: 15 })
    expect(view.record.value?.progress).toBe(10)
    w.unmount()
  })

  it('knows a session the server no longer has, on opening or while it runs, and not one it cannot reach', async () => {
    vi.useFakeTimers()
    try {
      const answers: Array<SimulatorSession | ApiError> = []
      setApiClient({
        request: <T>() => {
          const a = answers.shift() ?? new ApiError('Request failed with status code 404', { status: 404 })
          return (a instanceof ApiError ? Promise.reject(a) : Promise.resolve({ ...a })) as Promise<T>
        },
      })
      const open = async () => {
        let view!: ReturnType<typeof useSessionView>
        const w = mount(defineComponent({ setup: () => ((view = useSessionView('s1', 'replay')), () => null) }), { global: { plugins: [pinia] } })
        await flushPromises()
        return { view, w }
      }

      answers.push(new ApiError('Request failed with status code 500', { status: 500 }))
      const down = await open()
      expect([down.view.gone.value, down.view.session.value]).toEqual([false, null])
      down.w.unmount()

      answers.push(new ApiError('Session not found', { status: 404 }))
      const missing = await open()
      expect(missing.view.gone.value).toBe(true)
      missing.w.unmount()

      // Loaded running, then gone at a poll: polling stops.
      answers.push(record('running', 10))
      const running = await open()
      expect(running.view.gone.value).toBe(false)
      await vi.advanceTimersByTimeAsync(POLL_MS)
      expect(running.view.gone.value).toBe(true)
      answers.push(record('running', 20))
      await vi.advanceTimersByTimeAsync(POLL_MS)
      expect(answers).toHaveLength(1)
      running.w.unmount()
    } finally {
      vi.useRealTimers()
    }
  })
})
