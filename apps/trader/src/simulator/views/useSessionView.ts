import { computed, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import { $toastError, $toastSuccess } from '@/core'
import { failureMessage, num, useSimulatorSessions, useSimulatorStore, type SimulatorSession } from '../sessions'
import { useSimulatorEvents, useSimulatorEventsStore } from '../events'

export const POLL_MS = 15_000

const notFound = (e: unknown) => (e as { status?: unknown } | null)?.status === 404

type Kind = 'backtest' | 'replay'
const TEXT = {
  backtest: { mounting: '🧪 Backtesting Session - Mounting with sessionId:', loaded: '🧪 Backtesting Session - Loaded:', error: '❌ Backtesting Session - Error loading:', name: 'backtesting' },
  replay: { mounting: '🎮 Replay Session - Mounting with sessionId:', loaded: '🎮 Replay Session - Loaded:', error: '❌ Replay Session - Error loading:', name: 'replay' },
}

/** One session view's record: loaded, polled while it runs, and moved by the session's own events. */
export function useSessionView(sessionId: string, kind: Kind) {
  const text = TEXT[kind]
  const store = useSimulatorStore()
  const events = useSimulatorEventsStore()
  const api = useSimulatorSessions()
  useSimulatorEvents(sessionId)
  // Made now, not inside a render or watch.
  events.feed(sessionId)

  const session = ref<SimulatorSession | null>(null)
  // The server no longer has the session (deleted, or its memory went with a restart).
  const gone = ref(false)
  let timer: ReturnType<typeof setInterval> | null = null

  const ended = (s: SimulatorSession | null) => s?.status === 'finished' || s?.status === 'failed'

  function take(s: SimulatorSession) {
    // An ended session never runs again: a record that says otherwise was read
    // before the end's event came (a late run answer) and is stale.
    if (ended(session.value) && !ended(s)) return
    session.value = s
    store.setCurrentSession(s)
  }

  async function poll() {
    try {
      const s = await api.fetchSession(sessionId)
      take(s)
      console.log('🔄 Session updated:', s.status)
    } catch (e) {
      console.error('❌ Error updating session:', e)
      if (notFound(e)) {
        gone.value = true
        stopPolling()
      }
    }
  }
  const startPolling = () => {
    if (timer === null) timer = setInterval(poll, POLL_MS)
  }
  const stopPolling = () => {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  watch(
    () => session.value?.status,
    (now, before) => {
      if (!now) return
      console.log(`🔄 Session status changed: ${before} -> ${now}`)
      if (now !== 'running' && timer !== null) {
        console.log('⏸️ Deteniendo polling - sesión no está running')
        stopPolling()
      } else if (now === 'running' && timer === null) {
        console.log('▶️ Iniciando polling - sesión en running')
        startPolling()
      }
      if (now === 'failed' && before !== 'failed') {
        $toastError(`The ${text.name} session has failed. Please check the logs for more information.`, 'Simulation Failed')
        console.error('❌ Session failed:', session.value)
      }
      if (now === 'finished' && before !== 'finished') {
        $toastSuccess(`The ${text.name} session has completed successfully.`, 'Simulation Finished')
        console.log('🏁 Session finished:', session.value)
      }
    },
  )

  // The session's own "started", "finished" and "failed" set its status, wherever they come in a batch.
  watch(
    () => events.feed(sessionId).status,
    (to) => {
      if (!to || !session.value || session.value.status === to) return
      session.value = { ...session.value, status: to as SimulatorSession['status'] }
      // Polling stops with the run, so the end's own record (progress, results) is read once.
      if (to !== 'running') void poll()
    },
  )

  // The record as its events move it between polls: the newest simulated time and progress.
  const shown = computed<SimulatorSession | null>(() => {
    const s = session.value
    if (!s) return null
    const f = events.feed(sessionId)
    const later = f.timeSim && (!s.current_time_sim || Date.parse(f.timeSim) > Date.parse(s.current_time_sim))
    const further = f.progress !== null && f.progress > num(s.progress)
    if (!later && !further) return s
    return { ...s, current_time_sim: later ? f.timeSim! : s.current_time_sim, progress: further ? f.progress! : s.progress }
  })

  onMounted(async () => {
    console.log(text.mounting, sessionId)
    try {
      const s = await api.fetchSession(sessionId)
      console.log(text.loaded, s)
      take(s)
      if (s.status === 'running') console.log('▶️ Iniciando polling inicial - sesión en running')
      else console.log(`⏸️ No se inicia polling - sesión en estado: ${s.status}`)
    } catch (e) {
      console.error(text.error, e)
      $toastError(failureMessage(e, 'Failed to load session'))
      if (notFound(e)) gone.value = true
    }
  })
  onBeforeUnmount(stopPolling)

  // Each action reloads the session; failures show their toast and change nothing.
  async function act(fn: (id: string) => Promise<SimulatorSession>, done: () => void, fallback: string) {
    try {
      take(await fn(sessionId))
      done()
    } catch (e) {
      $toastError(failureMessage(e, fallback))
    }
  }

  return { session: shown, record: session, gone, act, api, events, feed: () => events.feed(sessionId) }
}
