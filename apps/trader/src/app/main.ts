import '../styles.css'
import './fonts.css'
import { brokerClient } from './services'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { ZarnKit, installMotionGate } from '@/kit'
import {
  AlertsToast, SOUND_TABLE, createAppPersistence, dismissLoader, installDevToolsHints, installHostDownloads, mountWithRetry, setApiClient,
  setSoundRegistry,
} from '@/core'
import App from './App.vue'
import { createAppRouter } from './router'

installMotionGate()
setSoundRegistry(SOUND_TABLE)
installDevToolsHints()
setApiClient(brokerClient)
installHostDownloads()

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
