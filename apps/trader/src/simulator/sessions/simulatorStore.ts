import { computed, ref, watch } from 'vue'
import { defineStore } from 'pinia'
import type { SessionStatus, SimulatorSession } from './types'

// Kept under its plain id, not the "@trader/" keys of the persistence plugin.
export const SIMULATOR_STORAGE_KEY = 'simulator'

interface Saved {
  sessions: SimulatorSession[]
  currentSession: SimulatorSession | null
}

function readSaved(): Saved {
  try {
    const raw = localStorage.getItem(SIMULATOR_STORAGE_KEY)
    const saved = raw ? (JSON.parse(raw) as Partial<Saved>) : {}
    return {
      sessions: Array.isArray(saved.sessions) ? saved.sessions : [],
      currentSession: saved.currentSession && typeof saved.currentSession === 'object' ? saved.currentSession : null,
    }
  } catch {
    return { sessions: [], currentSession: null }
  }
}

export const useSimulatorStore = defineStore('simulator', () => {
  const saved = readSaved()
  const sessions = ref<SimulatorSession[]>(saved.sessions)
  const currentSession = ref<SimulatorSession | null>(saved.currentSession)

  watch(
    [sessions, currentSession],
    () => {
      try {
        localStorage.setItem(SIMULATOR_STORAGE_KEY, JSON.stringify({ sessions: sessions.value, currentSession: currentSession.value }))
      } catch (e) {
        console.error('simulator: the session list could not be saved', e)
      }
    },
    { deep: true, flush: 'sync' },
  )

  const backtestSessions = computed(() => sessions.value.filter((s) => s.mode === 'backtest'))
  const replaySessions = computed(() => sessions.value.filter((s) => s.mode === 'replay'))

  function setSessions(list: SimulatorSession[]) {
    sessions.value = list
  }
  function addSession(session: SimulatorSession) {
    sessions.value = [session, ...sessions.value]
  }
  function updateSessionInList(session: SimulatorSession) {
    const i = sessions.value.findIndex((s) => s.id === session.id)
    if (i >= 0) sessions.value.splice(i, 1, session)
    if (currentSession.value?.id === session.id) currentSession.value = session
  }
  function removeSession(id: string) {
    sessions.value = sessions.value.filter((s) => s.id !== id)
    if (currentSession.value?.id === id) currentSession.value = null
  }
  function setCurrentSession(session: SimulatorSession | null) {
    currentSession.value = session
  }
  // A record is replaced, never changed in place: a session view holds the
  // record it read, and must see the end's event as a change of its own to
  // read the final record (progress, results).
  function updateStatus(id: string, status: SessionStatus) {
    const i = sessions.value.findIndex((s) => s.id === id)
    if (i >= 0) sessions.value.splice(i, 1, { ...sessions.value[i], status })
    if (currentSession.value?.id === id) currentSession.value = { ...currentSession.value, status }
  }

  return {
    sessions, currentSession, backtestSessions, replaySessions,
    setSessions, addSession, updateSessionInList, removeSession, setCurrentSession, updateStatus,
  }
})
