// The tree view's structure: children (given or loaded), the visible rows
// and the keyboard moves over them.

export interface TreeNode {
  key: string
  label: string
  /** path data of a 24×24 outline icon */
  icon?: string
  disabled?: boolean
  children?: TreeNode[]
  /** children come from `loadChildren` */
  isAsync?: boolean
}

export type LoadedChildren = ReadonlyMap<string, TreeNode[]>

export function childrenOf(node: TreeNode, loaded: LoadedChildren): TreeNode[] {
  return node.children?.length ? node.children : (loaded.get(node.key) ?? [])
}

export function hasChildren(node: TreeNode, loaded: LoadedChildren): boolean {
  return childrenOf(node, loaded).length > 0 || !!node.isAsync
}

export interface VisibleNode {
  node: TreeNode
  level: number
  parentKey: string | null
  posInSet: number
  setSize: number
}

/** Depth-first over the nodes, descending only into expanded ones. */
export function visibleNodes(nodes: readonly TreeNode[], expanded: ReadonlySet<string>, loaded: LoadedChildren): VisibleNode[] {
  const out: VisibleNode[] = []
  const walk = (list: readonly TreeNode[], level: number, parentKey: string | null) => {
    list.forEach((node, i) => {
      out.push({ node, level, parentKey, posInSet: i + 1, setSize: list.length })
      if (expanded.has(node.key)) walk(childrenOf(node, loaded), level + 1, node.key)
    })
  }
  walk(nodes, 1, null)
  return out
}

/** A node anywhere in the tree, given or loaded children alike. */
export function findNode(nodes: readonly TreeNode[], key: string, loaded: LoadedChildren): TreeNode | undefined {
  for (const node of nodes) {
    if (node.key === key) return node
    const hit = findNode(childrenOf(node, loaded), key, loaded)
    if (hit) return hit
  }
  return undefined
}

/** Keys of every node that has children, at any depth. */
export function expandableKeys(nodes: readonly TreeNode[], loaded: LoadedChildren): string[] {
  const out: string[] = []
  const walk = (list: readonly TreeNode[]) => {
    for (const node of list) {
      if (hasChildren(node, loaded)) out.push(node.key)
      walk(childrenOf(node, loaded))
    }
  }
  walk(nodes)
  return out
}

export type TreeMove =
  | { kind: 'focus'; key: string }
  | { kind: 'expand'; key: string }
  | { kind: 'collapse'; key: string }
  | { kind: 'expand-siblings'; keys: string[] }
  | { kind: 'none' }

/** What a navigation key does on the focused row (Enter and Space are the component's). */
export function treeKeyMove(
  key: string,
  focused: string,
  rows: readonly VisibleNode[],
  expanded: ReadonlySet<string>,
  loaded: LoadedChildren,
): TreeMove {
  const enabled = rows.filter((r) => !r.node.disabled)
  const at = enabled.findIndex((r) => r.node.key === focused)
  const row = enabled[at]
  if (!row) return enabled[0] ? { kind: 'focus', key: enabled[0].node.key } : { kind: 'none' }
  const focus = (r: VisibleNode | undefined): TreeMove => (r ? { kind: 'focus', key: r.node.key } : { kind: 'none' })
  const node = row.node
  switch (key) {
    case 'ArrowDown':
      return focus(enabled[at + 1])
    case 'ArrowUp':
      return focus(enabled[at - 1])
    case 'Home':
      return focus(enabled[0])
    case 'End':
      return focus(enabled[enabled.length - 1])
    case 'ArrowRight':
      if (!hasChildren(node, loaded)) return { kind: 'none' }
      if (!expanded.has(node.key)) return { kind: 'expand', key: node.key }
      return focus(enabled.find((r) => r.parentKey === node.key))
    case 'ArrowLeft':
      if (expanded.has(node.key) && hasChildren(node, loaded)) return { kind: 'collapse', key: node.key }
      return focus(enabled.find((r) => r.node.key === row.parentKey))
    case '*': {
      const siblings = rows.filter((r) => r.parentKey === row.parentKey && r.node.children?.length)
      return { kind: 'expand-siblings', keys: siblings.map((r) => r.node.key) }
    }
    default:
      return { kind: 'none' }
  }
}
