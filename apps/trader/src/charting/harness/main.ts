import '../../styles.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import {
  AlertsToast, SOUND_TABLE, createAppPersistence, createBrokerHttpClient, setApiClient, setSoundRegistry, useAuthStore, useBrokerStore,
} from '@/core'
import { ZarnKit } from '@/kit'
import ChartBench from './ChartBench.vue'

// A page of the development and test build only: one chart widget with
// stand-ins for the toolbars that drive it over the bus, until the trade
// workspace gives charts their place in the product.
setSoundRegistry(SOUND_TABLE)
setApiClient(
  createBrokerHttpClient({
    getBrokerServer: () => useBrokerStore().selectedBroker?.server,
    getAuthToken: () => useAuthStore().token,
  }),
)
const pinia = createPinia()
pinia.use(createAppPersistence())
createApp(ChartBench).use(pinia).use(ZarnKit).use(AlertsToast).mount('#chart-bench')
