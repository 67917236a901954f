import type { Component } from 'vue'

export type ShortcutModifier = 'cmd' | 'ctrl' | 'shift' | 'alt'

export interface WidgetShortcut {
  key: string
  modifiers: ShortcutModifier[]
}

/** How the workspace offers a widget: its menus, its shortcut, the panels it opens in. */
export interface WidgetDescriptor {
  id: string
  title: string
  description: string
  allowMultiple: boolean
  allowedPanels: string[]
  shortcut?: WidgetShortcut
  isPermanent?: boolean
  isClosable?: boolean
}

/**
 * What draws a widget's tab: its screen, "placeholder" while the screen is not
 * built yet (the tab shows the widget id), or none (the tab says the widget is
 * not in the catalog).
 */
export type WidgetScreen = Component | 'placeholder'

/** A widget a feature brings to the workspace, defined next to its screen. */
export type WidgetDefinition =
  | (WidgetDescriptor & { component?: WidgetScreen })
  // Opened by id only (from code or a stored layout): no menu or shortcut offers it.
  | { id: string; title?: undefined; component: Component }

/** The shortcut cmd + key (Ctrl + key outside a Mac). */
export const cmdShortcut = (key: string): WidgetShortcut => ({ key, modifiers: ['cmd'] })

/** A widget entry as other parts of the application pass it on. */
export interface WidgetEntry {
  id: string
  title: string
  allowMultiple: boolean
}

// The app owns the registry; features that open a widget by id ask here, so
// they need not know the workspace.
let lookup: ((id: string) => WidgetEntry | undefined) | null = null

export function setWidgetLookup(fn: ((id: string) => WidgetEntry | undefined) | null): void {
  lookup = fn
}

export function findWidgetEntry(id: string): WidgetEntry | undefined {
  return lookup?.(id)
}

/** A tab as a feature asks the workspace to open it. */
export interface TabOpenRequest {
  type: string
  title: string
  props?: Record<string, unknown>
  state?: Record<string, unknown>
  isPinned?: boolean
}

/** Which existing tab of the type a request without `allowMultiple` may take instead; any when absent. */
export type TabMatch = (existing: { props: Record<string, unknown> }) => boolean
export type TabOpener = (panelId: string, tab: TabOpenRequest, allowMultiple?: boolean, matches?: TabMatch) => string | undefined

// The app hands the layout store's openTab here, as it does the widget lookup.
let tabOpener: TabOpener | null = null

export function setTabOpener(fn: TabOpener | null): void {
  tabOpener = fn
}

/** Opens a tab in a panel of the workspace; nothing when no workspace is set up. */
export function openTab(panelId: string, tab: TabOpenRequest, allowMultiple = true, matches?: TabMatch): string | undefined {
  return tabOpener?.(panelId, tab, allowMultiple, matches)
}

/** A tab of the workspace, as a feature that closes tabs sees it. */
export type TabCloseMatch = (tab: { id: string; type: string; props: Record<string, unknown> }) => boolean

// And the closing of tabs, for a widget that ends its own tab and those that go with it.
let tabCloser: ((matches: TabCloseMatch) => void) | null = null

export function setTabCloser(fn: ((matches: TabCloseMatch) => void) | null): void {
  tabCloser = fn
}

/** Closes every tab of the workspace that matches; nothing when no workspace is set up. */
export function closeTabs(matches: TabCloseMatch): void {
  tabCloser?.(matches)
}
