import { ref } from 'vue'
import { apiRequest } from '@/core'
import { simulatorRoutes } from './routes'
import { useSimulatorStore } from './simulatorStore'
import type { SessionCreation, SessionMetrics, SimulatorSession } from './types'

const routes = simulatorRoutes.simulator

type ListAnswer = { sessions?: SimulatorSession[]; limit?: number; offset?: number; data?: ListAnswer }

/** Sessions on the trading server: list, read, create, drive, delete. */
export function useSimulatorSessions() {
  const store = useSimulatorStore()
  const loading = ref(false)
  const error = ref<string | null>(null)

  async function guarded<T>(fn: () => Promise<T>): Promise<T> {
    loading.value = true
    error.value = null
    try {
      return await fn()
    } catch (e) {
      error.value = e instanceof Error ? e.message : String(e)
      throw e
    } finally {
      loading.value = false
    }
  }

  const fetchSessions = (limit = 50, offset = 0, mode?: string) =>
    guarded(async () => {
      const params: Record<string, unknown> = { limit, offset }
      if (mode) params.mode = mode
      const answer = (await apiRequest<ListAnswer>({ method: routes.listSessions, params })) ?? {}
      const inner = answer.data && typeof answer.data === 'object' ? answer.data : undefined
      const sessions = (inner ? inner.sessions : answer.sessions) ?? []
      store.setSessions(Array.isArray(sessions) ? sessions : [])
      return { sessions: store.sessions, limit: inner?.limit ?? limit, offset: inner?.offset ?? offset }
    })

  const fetchSession = (id: string) =>
    guarded(async () => {
      const session = await apiRequest<SimulatorSession>({ method: routes.getSession, params: { id } })
      store.updateSessionInList(session)
      return session
    })

  const createSession = (body: SessionCreation) =>
    guarded(async () => {
      const session = await apiRequest<SimulatorSession>({ method: routes.createSession, body })
      store.addSession(session)
      return session
    })

  const drive = (route: (typeof routes)['runSession']) => (id: string) =>
    guarded(async () => {
      await apiRequest({ method: route, params: { id } })
    }).then(() => fetchSession(id))

  const deleteSession = (id: string) =>
    guarded(async () => {
      await apiRequest({ method: routes.deleteSession, params: { id } })
      store.removeSession(id)
    })

  // The session's results as the server counts them over all its trades.
  const fetchMetrics = (id: string) => apiRequest<SessionMetrics>({ method: routes.getMetrics, params: { id } })

  return {
    loading,
    error,
    fetchSessions,
    fetchSession,
    createSession,
    runSession: drive(routes.runSession),
    pauseSession: drive(routes.pauseSession),
    resumeSession: drive(routes.resumeSession),
    stopSession: drive(routes.stopSession),
    deleteSession,
    fetchMetrics,
  }
}
