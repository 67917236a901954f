export type SplitDirection = 'horizontal' | 'vertical'

export interface TabRecord {
  id: string
  type: string
  title: string
  props: Record<string, unknown>
  state: Record<string, unknown>
  isActive: boolean
  isPinned: boolean
  lastActive: number
}

export interface LayoutLeaf {
  type: 'leaf'
  id: string
  size: number
  tabs: TabRecord[]
  activeTabId: string | null
}

export interface LayoutBranch {
  type: 'branch'
  id: string
  direction: SplitDirection
  size: number
  children: LayoutNode[]
}

export type LayoutNode = LayoutBranch | LayoutLeaf

export interface LayoutRecord {
  id: string
  name: string
  orientation: string
  createdAt: number
  isDefault: boolean
  root: LayoutNode
}

/** What callers hand to `openTab`. */
export interface TabRequest {
  title: string
  type: string
  props?: Record<string, unknown>
  state?: Record<string, unknown>
  isPinned?: boolean
}

export const FIXED_PANEL_IDS = ['left', 'top-right', 'bottom-right'] as const

export const LAYOUT_STORAGE_KEYS = {
  current: 'vavediv:current-layout',
  tabStates: 'vavediv:tab-states',
  saved: 'vavediv:saved-layouts',
} as const
