import type { Component } from 'vue'
import type { LayoutLeaf, LayoutNode, TabRecord } from '../layout/types'
import type { WidgetDescriptor, WidgetEntry } from '@/core'

/** The payload of "widget:open-from-menu": the widget as the registry or the lookup gives it. */
export interface OpenWidgetRequest {
  widget: WidgetEntry & Partial<WidgetDescriptor>
  fromMenu?: boolean
  data?: Record<string, unknown>
}

/** What the dock needs of the layout store to open a requested widget. */
export interface OpenTarget {
  allPanels: LayoutLeaf[]
  findLeafPanel: (id: string) => LayoutLeaf | null
  splitPanel: (id: string, direction: 'horizontal' | 'vertical') => string | undefined
  openTab: (panelId: string, tab: { type: string; title: string; props?: Record<string, unknown>; state?: Record<string, unknown>; isPinned?: boolean }, allowMultiple?: boolean) => string | undefined
}

export const MAX_TABS_FROM_MENU = 10
export const DRAG_THRESHOLD_PX = 5
const DOCK_PANEL_IDS = ['left', 'top-right', 'bottom-right', 'center', 'right']

/** Handles one open request; returns the opened or activated tab id. */
export function openRequestedWidget(store: OpenTarget, request: OpenWidgetRequest): string | undefined {
  let widget: OpenWidgetRequest['widget'] & { initialData?: Record<string, unknown> } = request.widget
  if (request.data) {
    const { name, symbol } = request.data as { name?: unknown; symbol?: unknown }
    const title = name ? `${widget.title} - ${String(name)}` : symbol ? `${widget.title} - ${String(symbol)}` : widget.title
    widget = { ...widget, title, initialData: request.data, allowMultiple: true }
  }
  let target = widget.allowedPanels?.[0] ?? 'top-right'
  if (!store.findLeafPanel(target) && store.allPanels.length > 0) {
    const first = store.allPanels[0]!
    const made = store.splitPanel(first.id, target.includes('bottom') ? 'horizontal' : 'vertical')
    if (made) target = made
  }
  const panel = store.findLeafPanel(target)
  if (panel && panel.tabs.length >= MAX_TABS_FROM_MENU) return undefined
  return store.openTab(
    target,
    { type: widget.id, title: widget.title, props: { ...widget }, state: {}, isPinned: false },
    widget.allowMultiple !== false,
  )
}

export function isTabClosable(descriptor: WidgetDescriptor | undefined): boolean {
  return !descriptor || (descriptor.isClosable !== false && descriptor.isPermanent !== true)
}

export function canDuplicate(descriptor: WidgetDescriptor | undefined): boolean {
  return !!descriptor && descriptor.allowMultiple !== false
}

/** Fixed panels offer only the widgets allowed there; panels made by splitting offer all. */
export function isOfferedIn(descriptor: WidgetDescriptor, panelId: string): boolean {
  if (descriptor.isPermanent) return false
  const allowed = descriptor.allowedPanels
  return !allowed || allowed.length === 0 || !DOCK_PANEL_IDS.includes(panelId) || allowed.includes(panelId)
}

export function containsLeaf(node: LayoutNode, id: string): boolean {
  if (node.type === 'leaf') return node.id === id
  return node.children.some((c) => containsLeaf(c, id))
}

export function dragHasBegun(startX: number, startY: number, x: number, y: number): boolean {
  return Math.abs(x - startX) + Math.abs(y - startY) >= DRAG_THRESHOLD_PX
}

/** Index of the first tab whose centre lies right of x, else the number of tabs. */
export function dropIndexAt(tabCentres: number[], x: number): number {
  const i = tabCentres.findIndex((c) => c > x)
  return i < 0 ? tabCentres.length : i
}

export type DropAction =
  | { kind: 'none' }
  | { kind: 'reorder'; from: number; to: number }
  | { kind: 'move'; toPanelId: string; index: number }

export function resolveDrop(sourcePanelId: string, sourceIndex: number, targetPanelId: string | null, dropIndex: number): DropAction {
  if (targetPanelId === null) return { kind: 'none' }
  if (targetPanelId !== sourcePanelId) return { kind: 'move', toPanelId: targetPanelId, index: dropIndex }
  const to = dropIndex > sourceIndex ? dropIndex - 1 : dropIndex
  return to === sourceIndex ? { kind: 'none' } : { kind: 'reorder', from: sourceIndex, to }
}

/** Panel whose active tab was used most recently (first in tree order on a tie). */
export function mostRecentPanel(panels: LayoutLeaf[]): { panel: LayoutLeaf; tab: TabRecord } | null {
  let best: { panel: LayoutLeaf; tab: TabRecord } | null = null
  for (const panel of panels) {
    if (!panel.activeTabId) continue
    const tab = panel.tabs.find((t) => t.id === panel.activeTabId)
    if (!tab) continue
    if (!best || tab.lastActive > best.tab.lastActive) best = { panel, tab }
  }
  return best
}

/** The tab after (step 1) or before (step -1) the active one, wrapping; null with one tab. */
export function neighbourTabId(panel: LayoutLeaf, step: 1 | -1): string | null {
  if (panel.tabs.length <= 1) return null
  const at = panel.tabs.findIndex((t) => t.id === panel.activeTabId)
  const n = panel.tabs.length
  return panel.tabs[(((at < 0 ? 0 : at) + step) % n + n) % n]!.id
}

const camel = (s: string) => s.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase())

/** The names a component declares as properties, or null when it cannot tell (not loaded yet). */
export function declaredProps(component: Component): Set<string> | null {
  const c = component as { props?: unknown; __asyncLoader?: unknown; __asyncResolved?: Component }
  if (c.__asyncLoader) return c.__asyncResolved ? declaredProps(c.__asyncResolved) : null
  const p = c.props
  if (Array.isArray(p)) return new Set(p.map((n) => camel(String(n))))
  if (p && typeof p === 'object') return new Set(Object.keys(p).map(camel))
  return new Set()
}

/**
 * Properties for a tab's widget: only those it declares, so descriptor fields such as
 * `id` or `title` never land on its root element as attributes.
 */
export function widgetBindings(component: Component, tab: Pick<TabRecord, 'id' | 'props'>, tabState: Record<string, unknown>): Record<string, unknown> {
  const all: Record<string, unknown> = { ...tab.props, instanceId: tab.id, tabState }
  const declared = declaredProps(component)
  if (!declared) return all
  const out: Record<string, unknown> = {}
  for (const [k, v] of Object.entries(all)) if (declared.has(camel(k))) out[k] = v
  return out
}
