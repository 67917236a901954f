// Every registered kit component, one line each, in its family's block.
// ZarnKit registers each export under the prefix + the name without its "Z".

// Controls and forms

// Overlays

// Date, time and colour pickers

// Table, pagination and tree view

// Decorative, motion and layout

// Content and status display
export { default as ZKbd } from './display/ZKbd.vue'
