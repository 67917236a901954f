// Every registered kit component, one line each, in its family's block.
// ZarnKit registers each export under the prefix + the name without its "Z".

// Controls and forms
export { default as ZButton } from './controls/ZButton.vue'
export { default as ZInput } from './controls/ZInput.vue'

// Overlays
export { default as ZDialog } from './overlays/ZDialog.vue'
export { default as ZDialogHeader } from './overlays/ZDialogHeader.vue'
export { default as ZDialogBody } from './overlays/ZDialogBody.vue'
export { default as ZDialogFooter } from './overlays/ZDialogFooter.vue'
export { default as ZToastProvider } from './overlays/ZToastProvider.vue'

// Date, time and colour pickers

// Table, pagination and tree view

// Decorative, motion and layout

// Content and status display
export { default as ZKbd } from './display/ZKbd.vue'
