import type { LayoutBranch, LayoutLeaf, LayoutNode, LayoutRecord, TabRecord } from './types'

// Pure helpers over the layout tree. Tree order is depth first, children in
// list order; lookups match leaves only.

export function leavesOf(node: LayoutNode | null | undefined, out: LayoutLeaf[] = []): LayoutLeaf[] {
  if (!node) return out
  if (node.type === 'leaf') out.push(node)
  else for (const c of node.children) leavesOf(c, out)
  return out
}

export function findLeaf(node: LayoutNode | null | undefined, id: string): LayoutLeaf | null {
  if (!node) return null
  if (node.type === 'leaf') return node.id === id ? node : null
  for (const c of node.children) {
    const hit = findLeaf(c, id)
    if (hit) return hit
  }
  return null
}

export function findParent(
  node: LayoutNode,
  id: string,
): { parent: LayoutBranch; index: number } | null {
  if (node.type !== 'branch') return null
  for (let i = 0; i < node.children.length; i++) {
    const child = node.children[i]!
    if (child.id === id) return { parent: node, index: i }
    const deeper = findParent(child, id)
    if (deeper) return deeper
  }
  return null
}

export function makeDefaultRoot(now: number = Date.now()): LayoutNode {
  const tab = (id: string, type: string, title: string, isActive: boolean): TabRecord => ({
    id, type, title, props: {}, state: {}, isActive, isPinned: false, lastActive: now,
  })
  return {
    type: 'branch', id: 'root', direction: 'vertical', size: 100,
    children: [
      {
        type: 'branch', id: 'top-branch', direction: 'horizontal', size: 70,
        children: [
          { type: 'leaf', id: 'left', size: 15, tabs: [tab('symbol_book_default', 'symbolBook', 'Symbol Book', true)], activeTabId: 'symbol_book_default' },
          { type: 'leaf', id: 'top-right', size: 85, tabs: [tab('trade_default', 'trade', 'Trade', true)], activeTabId: 'trade_default' },
        ],
      },
      {
        type: 'leaf', id: 'bottom-right', size: 30,
        tabs: [
          tab('positions_default', 'traderPositions', 'Positions', true),
          tab('orders_default', 'orders', 'orders', false),
          tab('historical_default', 'historical', 'historical', false),
        ],
        activeTabId: 'positions_default',
      },
    ],
  }
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v)

function validTab(t: unknown): boolean {
  return isObject(t) && typeof t.id === 'string' && typeof t.type === 'string' && typeof t.title === 'string'
    && (t.props === undefined || isObject(t.props)) && (t.state === undefined || isObject(t.state))
}

/**
 * A stored tree is trusted only when the dock can draw it: children and tabs
 * are lists, node and tab ids are unique, and an active tab names a tab of its
 * panel. Anything else would break the dock on every start.
 */
export function isValidTree(root: unknown): root is LayoutNode {
  const nodeIds = new Set<string>()
  const tabIds = new Set<string>()
  const walk = (n: unknown): boolean => {
    if (!isObject(n) || typeof n.id !== 'string' || typeof n.size !== 'number' || !Number.isFinite(n.size)) return false
    if (nodeIds.has(n.id)) return false
    nodeIds.add(n.id)
    if (n.type === 'branch') {
      if (n.direction !== 'horizontal' && n.direction !== 'vertical') return false
      return Array.isArray(n.children) && n.children.length > 0 && n.children.every(walk)
    }
    if (n.type !== 'leaf' || !Array.isArray(n.tabs)) return false
    for (const t of n.tabs) {
      if (!validTab(t)) return false
      const id = (t as TabRecord).id
      if (tabIds.has(id)) return false
      tabIds.add(id)
    }
    const active = n.activeTabId
    if (active === null || active === undefined) return true
    return typeof active === 'string' && n.tabs.some((t) => (t as TabRecord).id === active)
  }
  return walk(root)
}

export function isValidLayoutRecord(rec: unknown): rec is LayoutRecord {
  return isObject(rec) && typeof rec.id === 'string' && isValidTree(rec.root)
}

/** Fills the optional tab fields a hand-edited or older record may lack. */
export function normaliseTree(node: LayoutNode): LayoutNode {
  if (node.type === 'branch') {
    node.children = node.children.map(normaliseTree)
    return node
  }
  node.activeTabId = node.activeTabId ?? null
  node.tabs = node.tabs.map((t) => ({
    ...t,
    props: t.props ?? {},
    state: t.state ?? {},
    isActive: !!t.isActive,
    isPinned: !!t.isPinned,
    lastActive: typeof t.lastActive === 'number' ? t.lastActive : 0,
  }))
  return node
}

interface LegacyPanel {
  id?: unknown
  size?: unknown
  tabs?: unknown
  activeTabId?: unknown
}

/** Converts the older stored form (a flat list of the three fixed panels). */
export function migrateLegacyLayout(old: Record<string, unknown>, now: number = Date.now()): LayoutRecord {
  if (old.root) return old as unknown as LayoutRecord
  const panels = (Array.isArray(old.panels) ? old.panels : []) as LegacyPanel[]
  const leaf = (id: string, defaultSize: number): LayoutLeaf => {
    const p = panels.find((x) => isObject(x) && x.id === id)
    if (!p) return { type: 'leaf', id, size: defaultSize, tabs: [], activeTabId: null }
    const size = typeof p.size === 'number' && p.size ? p.size : 50
    const tabs = Array.isArray(p.tabs) ? p.tabs.map((t) => ({ ...(t as TabRecord) })) : []
    const activeTabId = typeof p.activeTabId === 'string' ? p.activeTabId : null
    return { type: 'leaf', id, size, tabs, activeTabId }
  }
  return {
    id: typeof old.id === 'string' ? old.id : `layout_${now}`,
    name: typeof old.name === 'string' ? old.name : 'Migrated Layout',
    orientation: typeof old.orientation === 'string' ? old.orientation : 'horizontal',
    createdAt: typeof old.createdAt === 'number' ? old.createdAt : now,
    isDefault: typeof old.isDefault === 'boolean' ? old.isDefault : true,
    root: {
      type: 'branch', id: 'root', direction: 'vertical', size: 100,
      children: [
        { type: 'branch', id: 'top-branch', direction: 'horizontal', size: 70, children: [leaf('left', 15), leaf('top-right', 85)] },
        leaf('bottom-right', 30),
      ],
    },
  }
}
