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
  const text = (v: unknown) => (v === null || v === undefined ? '' : String(v))
  return [columns.map((c) => c.header), ...rows.map((r) => columns.map((c) => text(r[c.id])))]
    .map((cells) => cells.join('\t'))
    .join('\n')
}

const NUMERIC_TEXT = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/

/**
 * A CSV cell a spreadsheet would run as a formula ("=", "+", "-", "@", a tab
 * or a carriage return first) gets a leading apostrophe. Numbers, also
 * written as text, stay as they are.
 */
export function neutraliseCsvCell(value: unknown): unknown {
  if (typeof value !== 'string' || value === '' || NUMERIC_TEXT.test(value.trim())) return value
  return /^[=+\-@\t\r]/.test(value) ? `'${value}` : value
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
