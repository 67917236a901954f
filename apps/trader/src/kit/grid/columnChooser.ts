import { nextTick, ref, type Ref, type ShallowRef } from 'vue'
import type { GridApi } from 'ag-grid-community'
import { readHiddenColumns, writeHiddenColumns, type ColumnChoice } from './columns'
import { findMenuItem, type MenuItemLike } from './exportFormats'
import type { PTableMenuItem } from './types'

export const columnEntryKey = (colId: string) => `Columns/col:${colId}`
export const columnLabel = (c: ColumnChoice) => `${c.visible ? '✓' : '\u2003'} ${c.headerName}`

/**
 * The grid's column chooser: which columns show, remembered per `tableId` in
 * local storage, and the "Columns" entries of the grid's menu.
 */
export function useColumnChooser(
  gridApi: ShallowRef<GridApi | null>,
  tableId: () => string | undefined,
  menuItems: Ref<PTableMenuItem[]>,
  sizeColumnsToFit: () => void,
) {
  const chooser = ref<ColumnChoice[]>([])

  function applyHiddenRecord() {
    const api = gridApi.value
    const id = tableId()
    if (!api || !id) return
    const hidden = readHiddenColumns(localStorage, id)
    if (!hidden.length) return
    const known = new Set(api.getColumns()?.map((c) => c.getColId()) ?? [])
    const ids = hidden.filter((colId) => known.has(colId))
    if (ids.length) api.setColumnsVisible(ids, false)
  }

  function readChooser() {
    const api = gridApi.value
    if (!api) return
    chooser.value = (api.getAllGridColumns() ?? []).map((c) => ({
      colId: c.getColId(),
      headerName: c.getColDef().headerName || c.getColId(),
      visible: c.isVisible(),
    }))
  }

  function toggleColumn(colId: string) {
    const api = gridApi.value
    if (!api) return
    const column = api.getColumn(colId)
    if (!column) return
    api.setColumnsVisible([colId], !column.isVisible())
    readChooser()
    const id = tableId()
    if (id) writeHiddenColumns(localStorage, id, chooser.value.filter((c) => !c.visible).map((c) => c.colId))
    // The open menu keeps its place; only the ticks change.
    for (const c of chooser.value) {
      const entry = findMenuItem(menuItems.value as MenuItemLike[], columnEntryKey(c.colId))
      if (entry) entry.label = columnLabel(c)
    }
    void nextTick(sizeColumnsToFit)
  }

  const menuEntry = (): PTableMenuItem => ({
    label: 'Columns',
    children: chooser.value.map((c) => ({ key: columnEntryKey(c.colId), label: columnLabel(c), keepOpen: true, command: () => toggleColumn(c.colId) })),
  })

  return { chooser, applyHiddenRecord, readChooser, toggleColumn, menuEntry }
}
