import type { SymbolBookView, SymbolSearchGroup, SymbolSearchItem } from './types'

export const ROW_HEIGHT = 45
export const OVERSCAN = 20
export const ROWS_BEFORE_LAYOUT = 40
export const SCROLL_SETTLE_MS = 100
export const BOOK_VIEW_KEY = 'vavediv:symbol-book-view'

const priceDigits = (digits: number | null | undefined) => (typeof digits === 'number' && Number.isFinite(digits) && digits >= 0 ? digits : 5)

/** A bid or ask in its symbol's digits (5 when unknown); zeros in those digits without a price. */
export function formatBookPrice(value: number | null | undefined, digits: number | null | undefined): string {
  const d = priceDigits(digits)
  return (typeof value === 'number' && Number.isFinite(value) ? value : 0).toFixed(d)
}

/** Spread in points as text; "-" when a side is missing or the prices are crossed. */
export function formatSpreadPoints(bid: number | null | undefined, ask: number | null | undefined, digits: number | null | undefined): string {
  if (!bid || !ask || !Number.isFinite(bid) || !Number.isFinite(ask) || bid > ask) return '-'
  return String(Math.round((ask - bid) * 10 ** priceDigits(digits)))
}

export interface Viewport {
  scrollTop: number
  height: number
}

/**
 * Rows [start, end) whose prices the book holds: the visible rows and an overscan on
 * each side, or the first rows while the list has no size yet.
 */
export function visibleRowRange(total: number, viewport: Viewport | null): [number, number] {
  if (total <= 0) return [0, 0]
  if (!viewport || viewport.height <= 0) return [0, Math.min(ROWS_BEFORE_LAYOUT, total)]
  const start = Math.max(0, Math.floor(viewport.scrollTop / ROW_HEIGHT) - OVERSCAN)
  const end = Math.min(total, Math.ceil((viewport.scrollTop + viewport.height) / ROW_HEIGHT) + OVERSCAN)
  return [Math.min(start, end), end]
}

/** Codes the book wants ticks for. */
export function wantedCodes(list: readonly { code: string }[], view: SymbolBookView, viewport: Viewport | null): string[] {
  if (list.length === 0) return []
  if (view === 'favorites') return list.map((s) => s.code)
  const [start, end] = visibleRowRange(list.length, viewport)
  return list.slice(start, end).map((s) => s.code)
}

/** Every symbol of a search answer, default symbols first, then favourites, then the rest. */
export function flattenAllSymbols(answer: SymbolSearchGroup | null | undefined): SymbolSearchItem[] {
  const flat: SymbolSearchItem[] = []
  for (const group of answer?.results ?? []) {
    for (const s of group.symbols ?? []) {
      flat.push({ ...s, name: s.displayName || s.code, description: s.description || group.groupPath })
    }
  }
  const rank = (s: SymbolSearchItem) => (s.isDefault ? 0 : s.isFavorite ? 1 : 2)
  // Array sort is stable, so the server's order holds inside each class.
  return flat.sort((a, b) => rank(a) - rank(b))
}

export function filterSymbols<T extends { code: string; name?: unknown; displayName?: unknown; description?: unknown }>(
  list: readonly T[],
  text: string,
): T[] {
  const q = text.trim().toLowerCase()
  if (!q) return [...list]
  const has = (v: unknown) => typeof v === 'string' && v.toLowerCase().includes(q)
  return list.filter((s) => has(s.code) || has(s.name) || has(s.displayName) || has(s.description))
}

export function readBookView(): SymbolBookView {
  try {
    return localStorage.getItem(BOOK_VIEW_KEY) === 'all' ? 'all' : 'favorites'
  } catch {
    return 'favorites'
  }
}

export function storeBookView(view: SymbolBookView): void {
  try {
    localStorage.setItem(BOOK_VIEW_KEY, view)
  } catch {
    // Storage may be full or refused; the choice then lasts for this session only.
  }
}

/** Difference between the codes held and the codes wanted. */
export function subscriptionChange(held: ReadonlySet<string>, wanted: readonly string[]): { release: string[]; add: string[] } {
  const want = new Set(wanted)
  return {
    release: [...held].filter((c) => !want.has(c)),
    add: [...want].filter((c) => !held.has(c)),
  }
}
