// Pure rules of the small inputs: NumberInput's steps, PSelect's options,
// DropZone's file checks and sizes, Pagination's numbers.
import { pageCount, pageWindow } from '../grid/exportFormats'

/** Decimal places a number is written with, exponent forms included. */
export function decimalsOf(n: number): number {
  if (!Number.isFinite(n)) return 0
  const [mantissa = '', exp] = String(n).split('e')
  const frac = mantissa.split('.')[1]?.length ?? 0
  return exp ? Math.max(0, frac - Number(exp)) : frac
}

function textDecimals(text: string, value: number): number {
  const t = text.trim()
  return /^[-+]?\d*\.\d+$/.test(t) ? t.split('.')[1]!.length : decimalsOf(value)
}

/**
 * NumberInput's up (+1) and down (-1): the model read as a decimal (0 when
 * unreadable) moved by one step, limited, written with no more decimals than
 * the step and the value have ("0.07" up by 0.01 gives "0.08").
 */
export function stepNumberText(model: unknown, step: number, direction: 1 | -1, min?: number, max?: number): string {
  const text = model === null || model === undefined ? '' : String(model)
  const read = text.trim() === '' ? NaN : Number(text)
  const value = Number.isFinite(read) ? read : 0
  let next = value + direction * step
  let decimals = Math.max(decimalsOf(step), textDecimals(text, value))
  const limit = direction > 0 ? max : min
  if (limit !== undefined && limit !== null && Number.isFinite(limit) && (direction > 0 ? next > limit : next < limit)) {
    next = limit
    decimals = Math.max(decimals, decimalsOf(limit))
  }
  return next.toFixed(Math.min(decimals, 20))
}

export type OptionLike = string | number | boolean | Record<string, unknown>

export function optionLabelOf(option: OptionLike, labelField: string): string {
  if (option === null || typeof option !== 'object') return String(option)
  const label = option[labelField]
  return label === undefined || label === null ? '' : String(label)
}

export function optionValueOf(option: OptionLike, valueField: string): unknown {
  if (option === null || typeof option !== 'object') return option
  return option[valueField] === undefined ? option : option[valueField]
}

/** Equal values; records are equal when they hold the same data. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    try {
      return JSON.stringify(a) === JSON.stringify(b)
    } catch {
      return false
    }
  }
  return false
}

export function filterOptions<T extends OptionLike>(options: T[], labelField: string, text: string): T[] {
  const q = text.toLowerCase()
  return q ? options.filter((o) => optionLabelOf(o, labelField).toLowerCase().includes(q)) : options
}

/** "." and the text after the name's last point, lower-cased; the whole name when it has none. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.')
  return `.${(dot >= 0 ? name.slice(dot + 1) : name).toLowerCase()}`
}

export interface FileLike {
  name: string
  size: number
  type: string
}

export function fileTypeAllowed(file: FileLike, accept: string, extensions: readonly string[]): boolean {
  if (!accept && !extensions.length) return true
  const ext = fileExtension(file.name)
  if (extensions.includes(ext)) return true
  if (!accept) return false
  const mime = (file.type || '').toLowerCase()
  return accept
    .split(',')
    .map((e) => e.trim().toLowerCase())
    .some((e) => (e.startsWith('.') ? e === ext : e.endsWith('/*') ? mime.startsWith(e.slice(0, -1)) : e !== '' && e === mime))
}

export interface FileCheck<F> {
  accepted: F[]
  messages: string[]
}

/** Walks the files in order; without `multiple` it stops at the first accepted one. */
export function checkFiles<F extends FileLike>(
  files: readonly F[],
  o: { accept: string; extensions: readonly string[]; maxSizeMB: number; multiple: boolean },
): FileCheck<F> {
  const accepted: F[] = []
  const messages: string[] = []
  for (const file of files) {
    if (!fileTypeAllowed(file, o.accept, o.extensions)) {
      messages.push(`"${file.name}" is not an allowed file type.`)
      continue
    }
    if (file.size > o.maxSizeMB * 1_048_576) {
      messages.push(`"${file.name}" exceeds the ${o.maxSizeMB} MB limit.`)
      continue
    }
    accepted.push(file)
    if (!o.multiple) break
  }
  return { accepted, messages }
}

export function dropZoneSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / 1_048_576).toFixed(2)} MB`
}

export interface PaginationModel {
  currentPage: number
  perPage: number
  total: number
}

export interface PagerView {
  pages: number
  numbers: number[]
  current: number
}

export function pagerView(m: PaginationModel): PagerView {
  const pages = pageCount(m.total, m.perPage)
  return { pages, numbers: pageWindow(m.currentPage, pages), current: m.currentPage }
}

/** The "page" event of a click on number p, or null when the click does nothing. */
export function pageChoice(p: number, m: PaginationModel): { page: number; first: number; rows: number } | null {
  const pages = pageCount(m.total, m.perPage)
  if (p < 1 || p > pages || p === m.currentPage) return null
  return { page: p - 1, first: (p - 1) * m.perPage, rows: m.perPage }
}
