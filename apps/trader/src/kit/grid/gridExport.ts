import type { ShallowRef } from 'vue'
import type { GridApi } from 'ag-grid-community'
import { buildClipboardText, buildSpreadsheetXml, spreadsheetText, type ExportColumn } from './exportFormats'
import { downloadBlob, saveExport } from './download'
import type { PTableMenuItem } from './types'

type Row = Record<string, any>

function visibleColumns(api: GridApi): ExportColumn[] {
  return api.getAllDisplayedColumns().map((c) => ({ id: c.getColId(), header: c.getColDef().headerName || c.getColId() }))
}

function rowsInView(api: GridApi): Row[] {
  const out: Row[] = []
  api.forEachNodeAfterFilterAndSort((node) => {
    if (node.data) out.push(node.data)
  })
  return out
}

/** The grid's exports: what is in view, in the columns shown, as CSV, spreadsheet or clipboard text. */
export function useGridExport(gridApi: ShallowRef<GridApi | null>) {
  function exportToCsv(fileName = 'export.csv') {
    const api = gridApi.value
    if (!api) return
    // The grid quotes every field itself, so a separator inside one splits nothing.
    const csv = api.getDataAsCsv({
      processCellCallback: (p) => {
        const def = p.column.getColDef()
        return spreadsheetText(def.valueFormatter && def.useValueFormatterForExport !== false ? p.formatValue(p.value) : p.value)
      },
      processHeaderCallback: (p) => spreadsheetText(p.column.getColDef().headerName || p.column.getColId()),
    })
    if (csv === undefined) return
    void saveExport(downloadBlob(new Blob([csv], { type: 'text/csv;charset=utf-8' }), fileName))
  }

  function exportToExcel(fileName = 'export.xls') {
    const api = gridApi.value
    if (!api) return
    const xml = buildSpreadsheetXml(visibleColumns(api), rowsInView(api))
    void saveExport(downloadBlob(new Blob([xml], { type: 'application/vnd.ms-excel' }), fileName))
  }

  function copyToClipboard() {
    const api = gridApi.value
    if (!api) return
    const text = buildClipboardText(visibleColumns(api), rowsInView(api))
    void navigator.clipboard?.writeText(text).catch(() => undefined)
  }

  /** The "Export" entry of the grid's menu; a server-side grid also offers the server's exports. */
  const menuEntry = (serverSide: boolean, serverExport: (kind: 'csv' | 'excel') => void): PTableMenuItem => {
    const children: PTableMenuItem[] = [
      { label: 'CSV', command: () => exportToCsv() },
      { label: 'Excel', command: () => exportToExcel() },
      { label: 'Copy to clipboard', shortcut: 'Ctrl+C', command: () => copyToClipboard() },
    ]
    if (serverSide) {
      children.push(
        { separator: true },
        { label: 'Server Export (CSV)', command: () => serverExport('csv') },
        { label: 'Server Export (Excel)', command: () => serverExport('excel') },
      )
    }
    return { label: 'Export', children }
  }

  return { exportToCsv, exportToExcel, copyToClipboard, menuEntry }
}
