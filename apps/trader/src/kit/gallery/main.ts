import { createApp } from 'vue'
import Gallery from './Gallery.vue'
import { ZarnKit } from '..'
import '../../styles.css'

// The kit gallery: a page of the development and test build only.
createApp(Gallery).use(ZarnKit).mount('#gallery')
