import { computed, nextTick, onBeforeUnmount, onMounted } from 'vue'
import { bus, readPersistedState, useAuth, useAuthStore, useBrokerStore } from '@/core'
import { useLayoutStore } from '../layout/layoutStore'
import { receiveReattach, type ReattachRequest } from '../floating/reattach'

// Top-level fields only: a nested record (the signed-in user) is replaced, never merged.
function assignFields(store: { $patch: (fn: (state: Record<string, unknown>) => void) => void }, values: Record<string, unknown>) {
  store.$patch((state) => {
    for (const [field, value] of Object.entries(values)) if (field in state) state[field] = value
  })
}

/**
 * Makes this window's workspace follow a sign-in made in any window and take
 * back detached widgets. USER_TOKEN_ID keys the dock and the spreads per account.
 */
export function useAccountBridge() {
  const { loggedUser, token } = useAuth()
  const layoutStore = useLayoutStore()
  const USER_TOKEN_ID = computed(() => `${token.value ?? ''}-${loggedUser.value?.id ?? ''}`)

  async function onConnect() {
    let auth: Record<string, unknown>
    let broker: Record<string, unknown>
    try {
      auth = readPersistedState('auth')
      broker = readPersistedState('broker')
    } catch {
      return
    }
    bus.emit('account:switch', {})
    await nextTick()
    assignFields(useBrokerStore() as never, broker)
    assignFields(useAuthStore() as never, auth)
    bus.emit('account:switched', {})
    bus.emit('account:connected', {})
  }

  const onReattach = (request?: ReattachRequest) => {
    receiveReattach(layoutStore, request)
  }

  onMounted(() => {
    bus.on('account:connect', onConnect)
    bus.on('tab:reattach', onReattach)
  })
  onBeforeUnmount(() => {
    bus.off('account:connect', onConnect)
    bus.off('tab:reattach', onReattach)
  })

  return { USER_TOKEN_ID }
}
