import { computed, nextTick, onBeforeUnmount, onMounted } from 'vue'
import { bus, readPersistedState, storageKey, useAuth, useAuthStore, useBrokerStore } from '@/core'
import { useLayoutStore } from '../layout/layoutStore'
import { receiveReattach, type ReattachRequest } from '../floating/reattach'

type PatchableStore = {
  $state: Record<string, unknown>
  $patch: (fn: (state: Record<string, unknown>) => void) => void
}

// A stored field this window does not hold yet.
function differs(store: PatchableStore, values: Record<string, unknown>): boolean {
  return Object.entries(values).some(([field, value]) => field in store.$state && JSON.stringify(store.$state[field]) !== JSON.stringify(value))
}

// Top-level fields only: a nested record (the signed-in user) is replaced, never merged.
// Values this window already holds are not patched again, so it does not write them
// back over a newer write another window has under way.
function assignFields(store: PatchableStore, values: Record<string, unknown>) {
  if (!differs(store, values)) return
  store.$patch((state) => {
    for (const [field, value] of Object.entries(values)) if (field in state) state[field] = value
  })
}

// Another window's storage writes reach this one on their own path, which may lag
// behind the bus event that announced them; for this long after "account:connect"
// a later write that changes what this window holds is taken too.
const LATE_WRITE_MS = 10_000

/**
 * Makes this window's workspace follow a sign-in made in any window and take
 * back detached widgets. USER_TOKEN_ID keys the dock and the spreads per account.
 */
export function useAccountBridge() {
  const { loggedUser, token } = useAuth()
  const layoutStore = useLayoutStore()
  const USER_TOKEN_ID = computed(() => `${token.value ?? ''}-${loggedUser.value?.id ?? ''}`)
  let lateUntil = 0

  function readStores(): { auth: Record<string, unknown>; broker: Record<string, unknown> } | null {
    try {
      return { auth: readPersistedState('auth'), broker: readPersistedState('broker') }
    } catch {
      return null
    }
  }

  async function apply(values: { auth: Record<string, unknown>; broker: Record<string, unknown> }) {
    bus.emit('account:switch', {})
    await nextTick()
    assignFields(useBrokerStore() as never, values.broker)
    assignFields(useAuthStore() as never, values.auth)
    bus.emit('account:switched', {})
    bus.emit('account:connected', {})
  }

  async function onConnect() {
    const values = readStores()
    if (!values) return
    lateUntil = Date.now() + LATE_WRITE_MS
    await apply(values)
  }

  function onStorage(event: StorageEvent) {
    if (Date.now() > lateUntil || (event.key !== storageKey('auth') && event.key !== storageKey('broker'))) return
    const values = readStores()
    if (!values) return
    if (!differs(useAuthStore() as never, values.auth) && !differs(useBrokerStore() as never, values.broker)) return
    void apply(values)
  }

  const onReattach = (request?: ReattachRequest) => {
    receiveReattach(layoutStore, request)
  }

  onMounted(() => {
    bus.on('account:connect', onConnect)
    bus.on('tab:reattach', onReattach)
    window.addEventListener('storage', onStorage)
  })
  onBeforeUnmount(() => {
    bus.off('account:connect', onConnect)
    bus.off('tab:reattach', onReattach)
    window.removeEventListener('storage', onStorage)
  })

  return { USER_TOKEN_ID }
}
