import type { OpenWidgetRequest } from './dock/dockLogic'
import type { ReattachRequest } from './floating/reattach'

export * from './layout/types'
export { createLayoutStore, useLayoutStore, detachedWindowOf, type LayoutStore, type LayoutStoreOptions } from './layout/layoutStore'
export { makeDefaultRoot, migrateLegacyLayout, isValidTree } from './layout/tree'
export type { WidgetDescriptor, WidgetShortcut, ShortcutModifier } from '@/core'
export {
  setUpWorkspace,
  workspaceSetup,
  workspacePorts,
  findWidgetDescriptor,
  type WorkspaceSetup,
  type WorkspacePorts,
  type ConnectionView,
  type TopicConnection,
  type PushFrame,
  type BotsView,
  type WebRequestPolicyView,
} from './setup'
export { placeholderWidget } from './registry/placeholder'
export { matchesShortcut, formatKeys, isMacPlatform, type ShortcutEntry, type ShortcutCategory, type KeyLike } from './shortcuts/matching'
export { getZoomLevel, applyZoomLevel, stepZoom, resetZoom, zoomPercent, ZOOM_KEY, ZOOM_DEFAULT, ZOOM_MIN, ZOOM_MAX } from './shortcuts/zoom'
export { useShortcuts, registerWhenSignedIn } from './shortcuts/useShortcuts'
export { useTheme } from './theme/useTheme'
export { useLeftRailMenu, openWidgetFromMenu, switchToSavedAccount, type RailMenuItem } from './rail/useLeftRailMenu'
export { openRequestedWidget, type OpenWidgetRequest } from './dock/dockLogic'
export { tabDrag, type TabDragState } from './dock/tabDrag'
export type { PContextMenuItem } from './dock/PContextMenu.vue'
export { default as DockManager } from './dock/DockManager.vue'
export { default as PanelTreeNode } from './dock/PanelTreeNode.vue'
export { default as TabPanel } from './dock/TabPanel.vue'
export { default as PContextMenu } from './dock/PContextMenu.vue'
export { default as AppShell } from './shell/AppShell.vue'
export { default as WorkspaceFrame } from './shell/WorkspaceFrame.vue'
export { default as LeftRail } from './rail/LeftRail.vue'
export { default as RailItem } from './rail/RailItem.vue'
export { default as FooterBar } from './footer/FooterBar.vue'
export { default as FloatingWindow } from './floating/FloatingWindow.vue'
export { default as WebRequestWhitelistDialog } from './webrequest/WebRequestWhitelistDialog.vue'
export { receiveReattach, type ReattachRequest } from './floating/reattach'
export { useAccountBridge } from './bridge/useAccountBridge'
export { isValidPattern } from './webrequest/pattern'

declare module '@/core' {
  interface BusEvents {
    /** A detached widget goes back into the main window's dock. */
    'tab:reattach': ReattachRequest
    /** From the native menu: open the web-request allow-list dialog. */
    'menu:webrequest-whitelist': undefined
    /** Open a widget in the dock (or bring an open one forward). */
    'widget:open-from-menu': OpenWidgetRequest
    'shortcuts:toggle-panel': undefined
  }
}
