import './styles.css'
// The window's shared services, created in this order as the modules load:
// the cross-window bus, the account-server client, the trading-server client.
import { bus } from '@/core/bus'
import { crmClient } from '@/core/api/crmClient'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { setApiClient } from '@/core/api/request'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { AllCommunityModule, ModuleRegistry } from 'ag-grid-community'
import App from './App.vue'
import { ZarnKit } from './kit'
import { createAppPersistence } from '@/core/stores/persist'
import { useBrokerStore } from '@/core/stores/broker'
import { useAuthStore } from '@/core/stores/auth'
import { createAppRouter } from '@/core/router'
import { AlertsToast } from '@/core/services/toasts'
import { setSoundRegistry } from '@/core/sound/useSound'
import { SOUND_TABLE, dismissLoader, installDevToolsHints, mountWithRetry } from '@/core/startup'

void bus
void crmClient
const brokerClient = createBrokerHttpClient({
  getBrokerServer: () => useBrokerStore().selectedBroker?.server,
  getAuthToken: () => useAuthStore().token,
})

ModuleRegistry.registerModules([AllCommunityModule])
setSoundRegistry(SOUND_TABLE)
installDevToolsHints()
setApiClient(brokerClient)

const app = createApp(App)
const pinia = createPinia()
pinia.use(createAppPersistence())
app.use(pinia)
app.use(createAppRouter())
app.use(ZarnKit)
app.use(AlertsToast)

// A component that throws while the first screen is built fails the mount
// (and so triggers the reload rule) instead of leaving a half-drawn page.
app.config.throwUnhandledErrorInProduction = true
try {
  mountWithRetry(app, '#app')
} finally {
  app.config.throwUnhandledErrorInProduction = false
  dismissLoader()
}
