import './setup'
import FloatingPage from './FloatingPage.vue'

// Loaded with the page of a detached widget's window.
export default FloatingPage
