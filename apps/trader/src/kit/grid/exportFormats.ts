// Pure writers behind the grid's exports, kept apart from the grid so they can
// be tested on plain rows.

export interface ExportColumn {
  id: string
  header: string
}

export type ExportRow = Record<string, unknown>

const xmlEscape = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

// Characters XML 1.0 cannot carry at all (controls, non-characters, lone
// surrogates); one of them would make the whole file unreadable.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

function xmlCell(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value)) return `<Cell><Data ss:Type="Number">${value}</Data></Cell>`
  const text = value === null || value === undefined ? '' : String(value)
  return `<Cell><Data ss:Type="String">${xmlEscape(text.replace(XML_FORBIDDEN, ''))}</Data></Cell>`
}

/** XML Spreadsheet 2003: header row of strings, then the raw field values. */
export function buildSpreadsheetXml(columns: ExportColumn[], rows: ExportRow[]): string {
  const lines = [
    '<?xml version="1.0"?>',
    '<?mso-application progid="Excel.Sheet"?>',
    '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">',
    '<Worksheet ss:Name="Sheet1">',
    '<Table>',
    `<Row>${columns.map((c) => xmlCell(c.header)).join('')}</Row>`,
    ...rows.map((r) => `<Row>${columns.map((c) => xmlCell(r[c.id])).join('')}</Row>`),
    '</Table>',
    '</Worksheet>',
    '</Workbook>',
  ]
  return lines.join('\n')
}

/** TAB-separated text for the clipboard: headers, then one line per row. */
export function buildClipboardText(columns: ExportColumn[], rows: ExportRow[]): string {
  return [columns.map((c) => c.header), ...rows.map((r) => columns.map((c) => r[c.id]))]
    .map((cells) => cells.map(clipboardCell).join('\t'))
    .join('\n')
}

const NUMERIC_TEXT = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/
// What a spreadsheet may run: "=", "+", "-" or "@" first, also in full width,
// also behind white space (some readers trim it) or quotes (a reader unquotes).
const FORMULA_START = /^[\s"]*[=+\-@\uFF1D\uFF0B\uFF0D\uFF20]/
// Where a reader may start a new cell: at any separator it may be told to use
// and at any line break. Quoting protects a field only from a reader that
// splits at the separator the file was written with.
const CELL_BREAK = /([,;\t\r\n])/
// Any of these splits a field when a spreadsheet is told to read the file with it.
const CSV_SPECIAL = /[",;\t\r\n]/

const neutralPiece = (piece: string) =>
  !NUMERIC_TEXT.test(piece.trim()) && FORMULA_START.test(piece) ? `'${piece}` : piece

/**
 * The text of one cell for every export and copy: wherever a spreadsheet could
 * start a cell in it, a piece it would run as a formula gets a leading
 * apostrophe. Numbers, also written as text, stay as they are.
 */
export function spreadsheetText(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value)
  if (text === '' || NUMERIC_TEXT.test(text.trim())) return text
  const parts = text.split(CELL_BREAK)
  for (let i = 0; i < parts.length; i += 2) parts[i] = neutralPiece(parts[i]!)
  return parts.join('')
}

/** A CSV field: neutralised, and quoted when it holds a quote, a separator of any kind or a line break. */
export function csvCell(value: unknown): string {
  const text = spreadsheetText(value)
  return CSV_SPECIAL.test(text) ? `"${text.replace(/"/g, '""')}"` : text
}

/** A cell of pasted text: a tab or line break inside it would start another cell or row, so each run of them is a space. */
export function clipboardCell(value: unknown): string {
  return spreadsheetText((value === null || value === undefined ? '' : String(value)).replace(/[\t\r\n]+/g, ' '))
}

/** The page numbers a pager shows around the current page (five when there are). */
export function pageWindow(current: number, pages: number): number[] {
  let start = Math.max(1, current - 2)
  let end = Math.min(pages, current + 2)
  if (end - start + 1 < 5) {
    if (start === 1) end = Math.min(pages, 5)
    else start = Math.max(1, end - 4)
  }
  const out: number[] = []
  for (let p = start; p <= end; p++) out.push(p)
  return out
}

export const pageCount = (total: number, perPage: number) => Math.max(1, Math.ceil(total / perPage))

export interface MenuItemLike {
  label?: string
  key?: string
  separator?: boolean
  children?: MenuItemLike[]
  [extra: string]: unknown
}

/**
 * Gives every context-menu item a key from its path ("Export/CSV"), so two
 * items with the same label in different places never share one; an item
 * that already has a key keeps it, and repeats at one level get a suffix.
 */
export function keyMenuItems<T extends MenuItemLike>(items: T[], parent = ''): (T & { key: string })[] {
  const seen = new Map<string, number>()
  return items.map((item, index) => {
    const base = item.key ?? `${parent}${item.separator ? `sep-${index}` : item.label ?? `item-${index}`}`
    const n = seen.get(base) ?? 0
    seen.set(base, n + 1)
    const key = n === 0 ? base : `${base}#${n}`
    const children = item.children ? keyMenuItems(item.children, `${key}/`) : undefined
    return { ...item, key, ...(children ? { children } : {}) }
  })
}

export function findMenuItem<T extends MenuItemLike>(items: T[], key: string): T | undefined {
  for (const item of items) {
    if (item.key === key) return item
    const hit = item.children && findMenuItem(item.children as T[], key)
    if (hit) return hit
  }
  return undefined
}
