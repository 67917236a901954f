export type { TableColumn, TableRow, SortDescriptor, SortDirection } from './table'
export type { TreeNode } from './tree'
export type { PaginationItem } from './pagination'
