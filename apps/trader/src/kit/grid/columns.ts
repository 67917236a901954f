import { camelize, Fragment, toRaw, type Component, type Slot, type VNode } from 'vue'
import type { ColDef } from 'ag-grid-community'
import { SetFilter } from './setFilter'

/** What a `PColumn` may carry, in either case style. */
export interface PColumnProps {
  field?: string
  header?: string
  sortable?: boolean
  filter?: boolean | 'text' | 'number' | 'set'
  width?: number
  minWidth?: number
  maxWidth?: number
  flex?: number
  cellClass?: ColDef['cellClass']
  headerClass?: ColDef['headerClass']
  pinned?: 'left' | 'right'
  flash?: boolean
  cellRenderer?: ColDef['cellRenderer']
  valueFormatter?: ColDef['valueFormatter']
  editable?: ColDef['editable']
}

/** Renderer that draws a column's `body` slot in each cell. */
export interface BodySlotParams {
  body: Slot
}

// A bare attribute (`<PColumn sortable>`) arrives as "".
const flag = (v: unknown): boolean | undefined => (v === undefined ? undefined : v === '' || v === true || v === 'true')
const num = (v: unknown): number | undefined => {
  if (v === undefined || v === null || v === '') return undefined
  const n = Number(v)
  return Number.isFinite(n) ? n : undefined
}

export function gridFilterOf(filter: unknown): ColDef['filter'] {
  if (filter === undefined || filter === null || filter === false || filter === 'false') return false
  if (filter === 'number') return 'agNumberColumnFilter'
  if (filter === 'set') return SetFilter
  if (filter === true || filter === '' || filter === 'true' || filter === 'text') return 'agTextColumnFilter'
  return false
}

/** One column definition from a `PColumn`'s attributes (already camelCased) and its `body` slot. */
export function columnDefOf(attrs: Record<string, unknown>, body: Slot | undefined, slotRenderer: Component, editable: boolean): ColDef {
  const def: ColDef = {
    sortable: flag(attrs.sortable) ?? true,
    filter: gridFilterOf(attrs.filter),
    pinned: attrs.pinned === 'left' || attrs.pinned === 'right' ? attrs.pinned : null,
    editable: attrs.editable === undefined ? editable : (typeof attrs.editable === 'function' ? (attrs.editable as ColDef['editable']) : flag(attrs.editable)),
  }
  const field = attrs.field as string | undefined
  if (field !== undefined) {
    def.field = field
    def.colId = field
  }
  if (attrs.header !== undefined) def.headerName = String(attrs.header)
  for (const key of ['width', 'minWidth', 'maxWidth', 'flex'] as const) {
    const n = num(attrs[key])
    if (n !== undefined) def[key] = n
  }
  if (attrs.cellClass !== undefined) def.cellClass = attrs.cellClass as ColDef['cellClass']
  if (attrs.headerClass !== undefined) def.headerClass = attrs.headerClass as ColDef['headerClass']
  if (flag(attrs.flash)) def.enableCellChangeFlash = true
  if (attrs.valueFormatter !== undefined) def.valueFormatter = attrs.valueFormatter as ColDef['valueFormatter']
  if (attrs.cellRenderer !== undefined) def.cellRenderer = attrs.cellRenderer
  else if (body) {
    def.cellRenderer = slotRenderer
    def.cellRendererParams = { body } satisfies BodySlotParams
  }
  return def
}

function flatten(nodes: VNode[], out: VNode[] = []): VNode[] {
  for (const node of nodes) {
    if (node.type === Fragment && Array.isArray(node.children)) flatten(node.children as VNode[], out)
    else out.push(node)
  }
  return out
}

/** Column definitions from the `PColumn` children of a default slot; other children are ignored. */
export function columnDefsFromVNodes(nodes: VNode[], columnType: unknown, slotRenderer: Component, editable: boolean): ColDef[] {
  return flatten(nodes)
    .filter((node) => node.type === columnType)
    .map((node) => {
      const attrs: Record<string, unknown> = {}
      for (const [k, v] of Object.entries(node.props ?? {})) attrs[camelize(k)] = v
      const slots = node.children as { body?: Slot } | null
      const body = slots && typeof slots === 'object' && !Array.isArray(slots) ? slots.body : undefined
      return columnDefOf(attrs, body, slotRenderer, editable)
    })
}

/** A definition with its pixel widths multiplied by `scale`. */
export function scaledWidths(def: ColDef, scale: number): ColDef {
  const out = { ...def }
  for (const key of ['width', 'minWidth', 'maxWidth'] as const) {
    const n = out[key]
    if (typeof n === 'number') out[key] = Math.round(n * scale)
  }
  return out
}

/** The caller's whole definitions, with `editable` filled from the table where absent. */
export const withEditable = (defs: ColDef[], editable: boolean): ColDef[] =>
  defs.map((def) => {
    const d = toRaw(def)
    return d.editable === undefined ? { ...d, editable } : d
  })

export const hiddenColumnsKey = (tableId: string) => `ptable:cols:${tableId}`

/** Ids of the hidden columns; anything unreadable or empty hides nothing. */
export function readHiddenColumns(storage: Storage, tableId: string): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(hiddenColumnsKey(tableId)) ?? 'null')
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : []
  } catch {
    return []
  }
}

export function writeHiddenColumns(storage: Storage, tableId: string, hidden: string[]): void {
  try {
    storage.setItem(hiddenColumnsKey(tableId), JSON.stringify(hidden))
  } catch {
    // A full or blocked storage only loses the remembered choice.
  }
}

/** One entry of the column chooser. */
export interface ColumnChoice {
  colId: string
  headerName: string
  visible: boolean
}
