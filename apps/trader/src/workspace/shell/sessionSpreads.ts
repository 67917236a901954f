import { watch, type WatchSource } from 'vue'
import { log, useAuth } from '@/core'
import { workspaceSetup } from '../setup'

/** Loads the account's spreads at once and again whenever `session` changes, while signed in. */
export function loadSpreadsPerSession(session: WatchSource<unknown>): void {
  const { isAuthed } = useAuth()
  const { ports } = workspaceSetup()
  watch(
    session,
    async () => {
      if (!isAuthed.value) return
      try {
        await ports.loadSpreads()
      } catch (e) {
        log.error('❌ Error cargando spreads:', e)
      }
    },
    { immediate: true },
  )
}
