import '../../../styles.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import {
  AlertsToast, SOUND_TABLE, createAppPersistence, createBrokerHttpClient, setApiClient, setSoundRegistry, useAuthStore, useBrokerStore,
} from '@/core'
import { ZarnKit } from '@/kit'
import OrderEntryBench from './OrderEntryBench.vue'

// A page of the development and test build only: the order ticket and the
// one-click panel over a stand-in chart, with the session the main page
// signed in (read from local storage like any further window).
setSoundRegistry(SOUND_TABLE)
setApiClient(
  createBrokerHttpClient({
    getBrokerServer: () => useBrokerStore().selectedBroker?.server,
    getAuthToken: () => useAuthStore().token,
  }),
)
const pinia = createPinia()
pinia.use(createAppPersistence())
createApp(OrderEntryBench).use(pinia).use(ZarnKit).use(AlertsToast).mount('#order-entry')
