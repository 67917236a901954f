import type { InjectionKey } from 'vue'
import type { TreeNode } from './tree'

// What every row of one tree reads and calls; provided by ZTreeView.
export interface TreeContext {
  selectionMode: () => 'none' | 'single' | 'multiple'
  isExpanded: (key: string) => boolean
  isSelected: (key: string) => boolean
  isLoading: (key: string) => boolean
  isError: (key: string) => boolean
  isFocusable: (key: string) => boolean
  hasChildren: (node: TreeNode) => boolean
  childrenOf: (node: TreeNode) => TreeNode[]
  toggle: (node: TreeNode) => void
  retry: (node: TreeNode) => void
  rowClick: (node: TreeNode) => void
  select: (node: TreeNode) => void
  rowFocus: (node: TreeNode) => void
}

export const TreeContextKey: InjectionKey<TreeContext> = Symbol('zarn-tree')
