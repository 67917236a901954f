// Overlays: the components are registered through ../components.
export {
  toast, toastList, toastIcon, DEFAULT_TOAST_TIMEOUT,
  type ToastRecord, type ToastOptions, type ToastVariant, type ToastAction, type ToastIcon, type ToastService,
  type PromiseMessages,
} from './toast'
export type { ContextMenuItem, CommandItem, TooltipOptions, Placement } from './models'
export type { ToastPlacement } from './ZToastProvider.vue'
export { tooltipDirective } from './tooltipDirective'
export { useDropdownContext } from './dropdown'
export type { DrawerPlacement } from './ZDrawer.vue'
// For every floating part of the kit: one layer stack (Escape and outside press
// reach the top-most part only) and one positioning rule (flip, 8 px shift).
export { useFloatingLayer } from './useLayer'
export { useFloatingPanel, VIEWPORT_PADDING, type FloatingPanelOptions } from './useFloatingPanel'
export { openLayer, topLayer, type FloatingLayer, type LayerOptions } from './layerStack'
