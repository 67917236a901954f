import { createApp } from 'vue'
import App from './App.vue'
import { ZarnKit } from './kit'
import './styles.css'

createApp(App).use(ZarnKit).mount('#app')
