import type { Ref, ShallowRef } from 'vue'
import type { GridApi } from 'ag-grid-community'
import { findMenuItem, keyMenuItems, type MenuItemLike } from './exportFormats'
import type { PTableMenuItem } from './types'

type Row = Record<string, any>

export interface GridMenuOptions {
  gridApi: ShallowRef<GridApi | null>
  gridArea: Ref<HTMLElement | null>
  menuItems: Ref<PTableMenuItem[]>
  /** The caller's own entries; they come first. */
  callerItems: () => PTableMenuItem[]
  /** The grid's entries (export, columns) as they stand now. */
  ownItems: () => PTableMenuItem[]
  /** Opens the menu at the pointer. */
  open: (event: MouseEvent) => void
  /** Runs before the entries are built (the chooser rereads its columns). */
  beforeOpen: () => void
  /** A row was right-clicked. */
  onRow: (row: Row, event: MouseEvent) => void
}

/** The grid's right-click menu: the caller's entries, then the grid's own; the row clicked goes to the command. */
export function useGridMenu(o: GridMenuOptions) {
  let contextRow: Row | null = null

  function buildMenu(): PTableMenuItem[] {
    const own = o.ownItems()
    const caller = o.callerItems() ?? []
    const list = caller.length && own.length ? [...caller, { separator: true }, ...own] : caller.length ? [...caller] : own
    return keyMenuItems(list as MenuItemLike[]) as PTableMenuItem[]
  }

  function showContextMenu(event: MouseEvent) {
    if (!o.gridApi.value) return
    o.beforeOpen()
    o.menuItems.value = buildMenu()
    if (o.menuItems.value.length) o.open(event)
  }

  function onRootContextMenu(event: MouseEvent) {
    event.preventDefault()
    const target = event.target as HTMLElement | null
    if (!target || !o.gridArea.value?.contains(target)) return
    const rowEl = target.closest('.ag-row')
    const api = o.gridApi.value
    if (target.closest('.ag-cell') && rowEl && api) {
      const node = api.getRowNode(rowEl.getAttribute('row-id') ?? '')
      if (node?.data) {
        contextRow = node.data
        o.onRow(node.data, event)
        showContextMenu(event)
        return
      }
    }
    contextRow = null
    showContextMenu(event)
  }

  function onMenuSelect(key: string) {
    const item = findMenuItem(o.menuItems.value as MenuItemLike[], key) as PTableMenuItem | undefined
    item?.command?.({ item, row: contextRow })
  }

  return { showContextMenu, onRootContextMenu, onMenuSelect }
}
