// Pure rules of ZTable: sorting, selection ranges, widths, sticky offsets and
// the CSV text, kept apart from the component so they can be tested on rows.
import { csvCell } from '../grid/exportFormats'

export interface TableColumn {
  key: string
  label: string
  sortable?: boolean
  align?: 'left' | 'center' | 'right'
  /** px number or a length text */
  width?: number | string
  minWidth?: number
  maxWidth?: number
  resizable?: boolean
  sticky?: 'left' | 'right'
}

export type TableRow = Record<string, unknown>
export type SortDirection = 'asc' | 'desc' | null

export interface SortDescriptor {
  column: string
  direction: SortDirection
}

export const TABLE_FALLBACK_WIDTH = 120
export const EXPAND_COLUMN_WIDTH = 40
export const SELECT_COLUMN_WIDTH = 48
export const MIN_COLUMN_WIDTH = 50
export const MAX_COLUMN_WIDTH = 9999

export const rowKeyOf = (row: TableRow, field: string) => String(row[field])

/** none -> asc -> desc -> none */
export function nextSortDirection(current: SortDirection | undefined): SortDirection {
  return current === 'asc' ? 'desc' : current === 'desc' ? null : 'asc'
}

/**
 * The sort list after a header activation. Additive (Shift with multi-sort)
 * moves the column to the end, the lowest priority, or drops it.
 */
export function applySortClick(list: SortDescriptor[], column: string, additive: boolean): SortDescriptor[] {
  const direction = nextSortDirection(list.find((d) => d.column === column)?.direction)
  if (!additive) return direction ? [{ column, direction }] : []
  const rest = list.filter((d) => d.column !== column)
  return direction ? [...rest, { column, direction }] : rest
}

const absent = (v: unknown) => v === null || v === undefined

/** Ascending order of two present values: numbers and dates by size, the rest by character codes. */
function compareAscending(a: unknown, b: unknown): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b
  if (a instanceof Date && b instanceof Date) return a.getTime() - b.getTime()
  const x = String(a)
  const y = String(b)
  return x < y ? -1 : x > y ? 1 : 0
}

/** Absent values come first ascending and last descending. */
export function compareForSort(a: unknown, b: unknown, direction: 'asc' | 'desc'): number {
  const sign = direction === 'asc' ? 1 : -1
  if (absent(a) || absent(b)) return absent(a) === absent(b) ? 0 : (absent(a) ? -1 : 1) * sign
  return compareAscending(a, b) * sign
}

/** Stable sort by the descriptors that have a direction, in list order. */
export function sortRows<T extends TableRow>(rows: readonly T[], descriptors: readonly SortDescriptor[]): T[] {
  const active = descriptors.filter((d): d is SortDescriptor & { direction: 'asc' | 'desc' } => !!d.direction)
  if (!active.length) return rows.slice()
  return rows
    .map((row, index) => ({ row, index }))
    .sort((p, q) => {
      for (const d of active) {
        const c = compareForSort(p.row[d.column], q.row[d.column], d.direction)
        if (c) return c
      }
      return p.index - q.index
    })
    .map((e) => e.row)
}

export interface RangeChoice {
  selected: Set<string>
  anchor: string | null
}

/**
 * One choice in multiple selection. With a range, every enabled row between
 * the anchor and the chosen one (in `order`, the shown order) takes the
 * anchor's state and the anchor stays; otherwise the row toggles and becomes
 * the anchor.
 */
export function chooseInMultiple(
  state: RangeChoice,
  key: string,
  range: boolean,
  order: readonly string[],
  disabled: ReadonlySet<string>,
): RangeChoice {
  if (disabled.has(key)) return state
  const selected = new Set(state.selected)
  const a = state.anchor === null ? -1 : order.indexOf(state.anchor)
  const b = order.indexOf(key)
  if (range && a >= 0 && b >= 0 && !disabled.has(state.anchor!)) {
    const on = selected.has(state.anchor!)
    for (let i = Math.min(a, b); i <= Math.max(a, b); i++) {
      const k = order[i]!
      if (disabled.has(k)) continue
      if (on) selected.add(k)
      else selected.delete(k)
    }
    return { selected, anchor: state.anchor }
  }
  if (selected.has(key)) selected.delete(key)
  else selected.add(key)
  return { selected, anchor: key }
}

/** Header box state over the enabled rows. */
export function selectAllState(enabled: readonly string[], selected: ReadonlySet<string>): 'all' | 'some' | 'none' {
  const n = enabled.filter((k) => selected.has(k)).length
  return n && n === enabled.length ? 'all' : n ? 'some' : 'none'
}

/** The CSS width of a column: its resized px, else its own width. */
export function cssWidth(column: TableColumn, resized: number | undefined): string | undefined {
  if (resized !== undefined) return `${resized}px`
  return typeof column.width === 'number' ? `${column.width}px` : column.width
}

/** The px width used for resizing and sticky offsets. */
export function numericWidth(column: TableColumn, resized: number | undefined): number {
  return resized ?? (typeof column.width === 'number' ? column.width : TABLE_FALLBACK_WIDTH)
}

export function clampWidth(column: TableColumn, width: number): number {
  return Math.min(column.maxWidth ?? MAX_COLUMN_WIDTH, Math.max(column.minWidth ?? MIN_COLUMN_WIDTH, width))
}

/** Keyboard resize step: 8 px, 1 with Shift, 24 with Ctrl or Cmd. */
export function resizeStep(e: { shiftKey?: boolean; ctrlKey?: boolean; metaKey?: boolean }): number {
  return e.ctrlKey || e.metaKey ? 24 : e.shiftKey ? 1 : 8
}

export interface StickyPlace {
  side: 'left' | 'right'
  offset: number
  /** draws the edge shadow toward the scrolling cells */
  edge: boolean
}

/**
 * Offsets of the sticky cells, keyed by column key; the expansion and
 * selection columns are keyed "$expand" and "$select" and stick only when
 * some column sticks left.
 */
export function stickyPlaces(
  shown: readonly TableColumn[],
  widthOf: (c: TableColumn) => number,
  special: { expand: boolean; select: boolean },
): Map<string, StickyPlace> {
  const out = new Map<string, StickyPlace>()
  const left = shown.filter((c) => c.sticky === 'left')
  const right = shown.filter((c) => c.sticky === 'right')
  if (left.length) {
    let x = 0
    if (special.expand) {
      out.set('$expand', { side: 'left', offset: x, edge: false })
      x += EXPAND_COLUMN_WIDTH
    }
    if (special.select) {
      out.set('$select', { side: 'left', offset: x, edge: false })
      x += SELECT_COLUMN_WIDTH
    }
    left.forEach((c, i) => {
      out.set(c.key, { side: 'left', offset: x, edge: i === left.length - 1 })
      x += widthOf(c)
    })
  }
  let x = 0
  for (let i = right.length - 1; i >= 0; i--) {
    const c = right[i]!
    out.set(c.key, { side: 'right', offset: x, edge: i === 0 })
    x += widthOf(c)
  }
  return out
}

/** The whole CSV file text: byte-order mark, a label line, one line per row, CR LF. */
export function buildTableCsv(columns: readonly TableColumn[], rows: readonly TableRow[]): string {
  const lines = [
    columns.map((c) => csvCell(c.label)).join(','),
    ...rows.map((r) => columns.map((c) => csvCell(r[c.key])).join(',')),
  ]
  return '\uFEFF' + lines.join('\r\n')
}
