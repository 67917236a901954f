// Which page buttons ZPagination shows, and where a step lands.

export type PaginationItem = number | 'start-gap' | 'end-gap'

/**
 * Every page when there are few; otherwise the boundary pages at each end
 * and the siblings around the current one, with a gap between pages that
 * are not adjacent.
 */
export function paginationItems(total: number, current: number, siblings = 1, boundaries = 1): PaginationItem[] {
  if (total <= 0) return []
  const all = (n: number) => Array.from({ length: n }, (_, i) => i + 1)
  if (total <= 2 * boundaries + 2 * siblings + 3) return all(total)
  const shown = new Set<number>()
  for (let p = 1; p <= Math.min(boundaries, total); p++) shown.add(p)
  for (let p = Math.max(1, total - boundaries + 1); p <= total; p++) shown.add(p)
  const from = Math.max(boundaries + 1, current - siblings)
  const to = Math.min(total - boundaries, current + siblings)
  for (let p = from; p <= to; p++) shown.add(p)
  const pages = [...shown].sort((a, b) => a - b)
  const out: PaginationItem[] = []
  pages.forEach((p, i) => {
    const before = pages[i - 1]
    if (before !== undefined && p - before > 1) out.push(before < current ? 'start-gap' : 'end-gap')
    out.push(p)
  })
  return out
}

/** The page a move lands on: wrapped with `loop`, else clamped to 1..total. */
export function landingPage(page: number, total: number, loop: boolean): number {
  if (total <= 0) return 1
  if (loop) return page < 1 ? total : page > total ? 1 : page
  return Math.min(total, Math.max(1, page))
}
