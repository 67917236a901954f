// A bare page holding the application's own connection and market-data
// stores, driven by the market end-to-end spec through `window.marketProbe`.
import { createPinia, setActivePinia } from 'pinia'
import { createApp, watch } from 'vue'
import { createBrokerHttpClient, setApiClient, useAuthStore, useBrokerStore } from '@/core'
import { useMarketDataStore, useRealtimeConnection, useSpreadsStore } from '@/trading'

const pinia = createPinia()
createApp({}).use(pinia)
setActivePinia(pinia)

const broker = useBrokerStore()
const auth = useAuthStore()
setApiClient(createBrokerHttpClient({ getBrokerServer: () => broker.selectedBroker?.server, getAuthToken: () => auth.token }))

const probe = {
  async signIn(server: string, login: string, password: string) {
    broker.setBroker({ uuid: 'probe', name: 'Probe', server })
    await auth.login({ login, password })
    await useSpreadsStore().loadSpreads()
    useMarketDataStore()
  },
  subscribe: (code: string) => useMarketDataStore().subscribeTicks(code),
  price: (code: string) => {
    const p = useMarketDataStore().getPrice(code)
    return p ? { ...p } : null
  },
  spread: (code: string) => {
    const s = useSpreadsStore().getSpreadBySymbol(code)
    return s ? { ...s } : null
  },
  states: [] as string[],
  history: () => [...probe.states],
  state: () => useRealtimeConnection().state.value,
  topics: () => [...useRealtimeConnection().subscriptions.value],
}

// Every state the connection passes through, in order.
watch(() => useRealtimeConnection().state.value, (s) => probe.states.push(s), { immediate: true, flush: 'sync' })

;(window as unknown as { marketProbe: typeof probe }).marketProbe = probe
