import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { isInHost, log, nativeCommand, popupFeatures } from '@/core'
import {
  FIXED_PANEL_IDS, LAYOUT_STORAGE_KEYS as KEYS,
  type LayoutBranch, type LayoutLeaf, type LayoutNode, type LayoutRecord, type SplitDirection, type TabRecord, type TabRequest,
} from './types'
import { findLeaf, findParent, isValidLayoutRecord, leavesOf, makeDefaultRoot, migrateLegacyLayout, normaliseTree } from './tree'

export interface LayoutStoreOptions {
  getDefaultRoot: () => LayoutNode
}

// Panel and branch ids made by splits: "panel_<ms>_<n>", n counting per page from 1.
let panelCounter = 0
const newPanelId = () => `panel_${Date.now()}_${++panelCounter}`

const deepCopy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T

const DETACHED_WIDTH = 800
const DETACHED_HEIGHT = 600

/** The window a tab is detached into: its label, in-app route and title. */
export function detachedWindowOf(tab: Pick<TabRecord, 'id' | 'type' | 'title'>) {
  return {
    label: `window_${tab.id}`,
    url: `/window/${tab.type}/${tab.id}`,
    width: DETACHED_WIDTH,
    height: DETACHED_HEIGHT,
    title: `${tab.title} - Vavediv`,
    center: true,
  }
}

export function createLayoutStore(options: LayoutStoreOptions) {
  return defineStore('layout', () => {
    const currentLayout = ref<LayoutRecord | null>(null)
    const savedLayouts = ref<LayoutRecord[]>([])
    const tabStates = ref(new Map<string, Record<string, unknown>>())
    const maximizedPanelId = ref<string | null>(null)
    // A detached window holds a copy of the layout that must never overwrite the main window's.
    let writesStorage = true

    const allPanels = computed(() => leavesOf(currentLayout.value?.root))
    const allTabs = computed(() => allPanels.value.flatMap((p) => p.tabs))
    const activeTabs = computed(() => allTabs.value.filter((t) => t.isActive))

    function saveLayoutToStorage() {
      if (!currentLayout.value || !writesStorage) return
      localStorage.setItem(KEYS.current, JSON.stringify(currentLayout.value))
      localStorage.setItem(KEYS.tabStates, JSON.stringify([...tabStates.value.entries()]))
    }

    function writeSavedLayouts() {
      if (!writesStorage) return
      localStorage.setItem(KEYS.saved, JSON.stringify(savedLayouts.value))
    }

    const findLeafPanel = (id: string): LayoutLeaf | null => findLeaf(currentLayout.value?.root, id)
    const getAllLeafPanels = (): LayoutLeaf[] => leavesOf(currentLayout.value?.root)

    // "<type>_<ms>"; a tab opened in the same millisecond as another takes the
    // next free millisecond so ids stay unique in the same form.
    function newTabId(type: string): string {
      const taken = new Set(allTabs.value.map((t) => t.id))
      let ms = Date.now()
      while (taken.has(`${type}_${ms}`)) ms++
      return `${type}_${ms}`
    }

    function activate(panel: LayoutLeaf, index: number) {
      const tab = panel.tabs[index]
      if (tab) {
        tab.isActive = true
        panel.activeTabId = tab.id
      } else {
        panel.activeTabId = null
      }
    }

    // Without allowMultiple an existing tab of the type is shown instead, one that `matches` when given.
    function openTab(
      panelId: string, tab: TabRequest, allowMultiple = true, matches?: (t: { props: Record<string, unknown> }) => boolean,
    ): string | undefined {
      if (!currentLayout.value) return undefined
      const panel = findLeafPanel(panelId)
      if (!panel) return undefined
      if (!allowMultiple) {
        for (const p of allPanels.value) {
          const existing = p.tabs.find((t) => t.type === tab.type && (!matches || matches(t)))
          if (existing) {
            setActiveTab(p.id, existing.id)
            return existing.id
          }
        }
      }
      const now = Date.now()
      const record: TabRecord = {
        id: newTabId(tab.type),
        type: tab.type,
        title: tab.title,
        props: tab.props ?? {},
        state: tab.state ?? {},
        isActive: true,
        isPinned: tab.isPinned ?? false,
        lastActive: now,
      }
      for (const t of panel.tabs) t.isActive = false
      panel.tabs.push(record)
      panel.activeTabId = record.id
      saveLayoutToStorage()
      return record.id
    }

    function closeTab(tabId: string) {
      if (!currentLayout.value) return
      for (const panel of allPanels.value) {
        const index = panel.tabs.findIndex((t) => t.id === tabId)
        if (index < 0) continue
        const wasActive = panel.activeTabId === tabId || panel.tabs[index]!.isActive
        panel.tabs.splice(index, 1)
        if (wasActive) activate(panel, Math.max(0, index - 1))
        else if (panel.tabs.length === 0) panel.activeTabId = null
        break
      }
      tabStates.value.delete(tabId)
      saveLayoutToStorage()
    }

    /** Moves a tab into a window of its own; the tab leaves the workspace once the window is open. */
    async function detachTabToWindow(tabId: string): Promise<void> {
      const tab = allTabs.value.find((t) => t.id === tabId)
      if (!tab) return
      const target = detachedWindowOf(tab)
      try {
        if (isInHost()) {
          await nativeCommand('create_window', { ...target })
        } else {
          const features = popupFeatures(
            { width: target.width, height: target.height, resizable: true, center: true },
            { width: window.screen.width, height: window.screen.height },
          )
          const popup = window.open(target.url, target.label, features)
          // A blocked pop-up keeps the tab: closing it would lose the widget.
          if (!popup) throw new Error('Popup blocked by browser')
          try {
            popup.document.title = target.title
          } catch {
            // not reachable while the pop-up loads; its page names itself
          }
        }
      } catch (e) {
        log.error('Error creando ventana:', e)
        return
      }
      closeTab(tabId)
    }

    /** This window's layout is a copy (a detached window): it is kept here and never written. */
    function keepToThisWindow() {
      writesStorage = false
    }

    function setActiveTab(panelId: string, tabId: string) {
      if (!currentLayout.value) return
      const panel = findLeafPanel(panelId)
      if (!panel) return
      for (const t of panel.tabs) t.isActive = false
      const tab = panel.tabs.find((t) => t.id === tabId)
      if (tab) {
        tab.isActive = true
        tab.lastActive = Date.now()
        panel.activeTabId = tab.id
      }
      saveLayoutToStorage()
    }

    function reorderTab(panelId: string, from: number, to: number) {
      const panel = findLeafPanel(panelId)
      if (!panel || from === to) return
      const last = panel.tabs.length - 1
      if (from < 0 || from > last || to < 0 || to > last) return
      const [tab] = panel.tabs.splice(from, 1)
      panel.tabs.splice(to, 0, tab!)
      saveLayoutToStorage()
    }

    function moveTabToPanel(fromPanelId: string, tabId: string, toPanelId: string, index?: number) {
      if (!currentLayout.value || fromPanelId === toPanelId) return
      const source = findLeafPanel(fromPanelId)
      const target = findLeafPanel(toPanelId)
      if (!source || !target) return
      const at = source.tabs.findIndex((t) => t.id === tabId)
      if (at < 0) return
      const [tab] = source.tabs.splice(at, 1)
      if (source.activeTabId === tabId) {
        for (const t of source.tabs) t.isActive = false
        activate(source, Math.max(0, at - 1))
      }
      for (const t of target.tabs) t.isActive = false
      tab!.isActive = true
      tab!.lastActive = Date.now()
      if (index === undefined) target.tabs.push(tab!)
      else target.tabs.splice(index, 0, tab!)
      target.activeTabId = tab!.id
      saveLayoutToStorage()
    }

    function saveTabState(tabId: string, state: Record<string, unknown>) {
      tabStates.value.set(tabId, state)
      const tab = allTabs.value.find((t) => t.id === tabId)
      if (tab) {
        tab.state = state
        tab.lastActive = Date.now()
      }
      saveLayoutToStorage()
    }

    const getTabState = (tabId: string): Record<string, unknown> => tabStates.value.get(tabId) ?? {}

    function splitPanel(panelId: string, direction: SplitDirection): string | undefined {
      const layout = currentLayout.value
      if (!layout) return undefined
      const located = findParent(layout.root, panelId)
      if (!located) {
        const root = layout.root
        if (root.type !== 'leaf' || root.id !== panelId) return undefined
        const leafId = newPanelId()
        const branchId = newPanelId()
        layout.root = {
          type: 'branch', id: branchId, direction, size: root.size,
          children: [{ ...root, size: 50 }, { type: 'leaf', id: leafId, size: 50, tabs: [], activeTabId: null }],
        }
        saveLayoutToStorage()
        return leafId
      }
      const { parent, index } = located
      const node = parent.children[index]!
      if (node.type !== 'leaf') return undefined
      const leafId = newPanelId()
      if (parent.direction === direction) {
        node.size = node.size / 2
        parent.children.splice(index + 1, 0, { type: 'leaf', id: leafId, size: node.size, tabs: [], activeTabId: null })
      } else {
        const branch: LayoutBranch = {
          type: 'branch', id: newPanelId(), direction, size: node.size,
          children: [node, { type: 'leaf', id: leafId, size: 50, tabs: [], activeTabId: null }],
        }
        node.size = 50
        parent.children.splice(index, 1, branch)
      }
      saveLayoutToStorage()
      return leafId
    }

    function closePanel(panelId: string) {
      const layout = currentLayout.value
      if (!layout || (FIXED_PANEL_IDS as readonly string[]).includes(panelId)) return
      if (allPanels.value.length <= 1) return
      const panel = findLeafPanel(panelId)
      const located = findParent(layout.root, panelId)
      if (!panel || !located) return
      const { parent, index } = located
      if (panel.tabs.length > 0) {
        const neighbour = parent.children[index === 0 ? 1 : index - 1]
        const receiver = neighbour?.type === 'leaf' ? neighbour : leavesOf(neighbour)[0]
        if (receiver) {
          for (const t of panel.tabs) receiver.tabs.push({ ...t, isActive: false })
          if (!receiver.activeTabId && receiver.tabs.length > 0) activate(receiver, 0)
        }
      }
      parent.children.splice(index, 1)
      // The freed extent goes to the sibling beside the closed panel, not to whichever pane the split view picks.
      if (parent.children.length > 1) {
        const sibling = parent.children[index === 0 ? 0 : index - 1]!
        sibling.size += panel.size
      }
      if (parent.children.length === 1) {
        const only = parent.children[0]!
        only.size = parent.size
        const up = findParent(layout.root, parent.id)
        if (up) up.parent.children.splice(up.index, 1, only)
        else layout.root = only
      }
      saveLayoutToStorage()
    }

    function toggleMaximizePanel(panelId: string) {
      maximizedPanelId.value = maximizedPanelId.value === panelId ? null : panelId
    }

    function saveLayout(name: string) {
      if (!currentLayout.value) return
      const now = Date.now()
      // Two saves in one millisecond must not share an id (deleting one would drop both).
      const taken = new Set(savedLayouts.value.map((l) => l.id))
      let ms = now
      while (taken.has(`layout_${ms}`)) ms++
      savedLayouts.value.push({ ...deepCopy(currentLayout.value), id: `layout_${ms}`, name, createdAt: now, isDefault: false })
      writeSavedLayouts()
    }

    function loadLayout(layoutId: string) {
      const saved = savedLayouts.value.find((l) => l.id === layoutId)
      if (!saved) return
      currentLayout.value = deepCopy(saved)
      saveLayoutToStorage()
    }

    function deleteLayout(layoutId: string) {
      savedLayouts.value = savedLayouts.value.filter((l) => l.id !== layoutId)
      writeSavedLayouts()
    }

    function resetToDefaultLayout() {
      const now = Date.now()
      currentLayout.value = {
        id: `layout_${now}`, name: 'Default Layout', orientation: 'horizontal',
        createdAt: now, isDefault: true, root: options.getDefaultRoot(),
      }
      saveLayoutToStorage()
    }

    function loadFromStorage() {
      try {
        const raw = localStorage.getItem(KEYS.current)
        if (raw === null) {
          resetToDefaultLayout()
        } else {
          const parsed: unknown = JSON.parse(raw)
          const rec = parsed as Record<string, unknown> | null
          let candidate: unknown = null
          let migrated = false
          if (rec && typeof rec === 'object' && rec.root) candidate = rec
          else if (rec && typeof rec === 'object' && Array.isArray(rec.panels) && rec.panels.length > 0) {
            candidate = migrateLegacyLayout(rec)
            migrated = true
          }
          if (isValidLayoutRecord(candidate)) {
            candidate.root = normaliseTree(candidate.root)
            currentLayout.value = candidate
            if (migrated) saveLayoutToStorage()
          } else {
            log.warn('Layout guardado inválido, usando layout por defecto')
            resetToDefaultLayout()
          }
        }
        const states = localStorage.getItem(KEYS.tabStates)
        if (states !== null) {
          const pairs: unknown = JSON.parse(states)
          if (Array.isArray(pairs)) {
            tabStates.value = new Map(
              pairs.filter((p): p is [string, Record<string, unknown>] => Array.isArray(p) && typeof p[0] === 'string'),
            )
          }
        }
      } catch (error) {
        log.error('Error cargando layout desde localStorage:', error)
        if (!currentLayout.value) resetToDefaultLayout()
      }
      // Saved layouts are read on their own: a broken list never costs the
      // trader a readable current layout.
      try {
        const saved = localStorage.getItem(KEYS.saved)
        if (saved !== null) {
          const list: unknown = JSON.parse(saved)
          savedLayouts.value = Array.isArray(list)
            ? list.filter(isValidLayoutRecord).map((l) => ({ ...l, root: normaliseTree(l.root) }))
            : []
        }
      } catch (error) {
        log.error('Error cargando layout desde localStorage:', error)
        savedLayouts.value = []
      }
    }

    loadFromStorage()

    return {
      currentLayout, savedLayouts, tabStates, maximizedPanelId,
      allPanels, allTabs, activeTabs,
      openTab, closeTab, detachTabToWindow, keepToThisWindow, setActiveTab, reorderTab, moveTabToPanel, saveTabState, getTabState,
      splitPanel, closePanel, toggleMaximizePanel,
      saveLayout, loadLayout, deleteLayout, resetToDefaultLayout,
      saveLayoutToStorage, loadFromStorage, findLeafPanel, getAllLeafPanels,
    }
  })
}

export const useLayoutStore = createLayoutStore({ getDefaultRoot: () => makeDefaultRoot() })
export type LayoutStore = ReturnType<typeof useLayoutStore>
