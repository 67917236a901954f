import './setup'
import WorkspacePage from './WorkspacePage.vue'

// Loaded with the page of "/".
export default WorkspacePage
