// Highlight movement over a list of rows. Index -1 means nothing highlighted.

export interface NavOptions<T> {
  isEnabled?: (item: T) => boolean
  wrap?: boolean
}

const always = () => true

export function firstEnabled<T>(items: readonly T[], isEnabled: (item: T) => boolean = always): number {
  return items.findIndex(isEnabled)
}

export function lastEnabled<T>(items: readonly T[], isEnabled: (item: T) => boolean = always): number {
  for (let i = items.length - 1; i >= 0; i--) if (isEnabled(items[i])) return i
  return -1
}

/**
 * Next (+1) or previous (-1) enabled row. Without wrap the highlight stays at
 * the ends; with wrap it goes round. From -1, down gives the first enabled row
 * and up the last.
 */
export function moveHighlight<T>(
  items: readonly T[],
  current: number,
  delta: 1 | -1,
  { isEnabled = always, wrap = false }: NavOptions<T> = {},
): number {
  const n = items.length
  if (n === 0) return -1
  if (current < 0 || current >= n) return delta > 0 ? firstEnabled(items, isEnabled) : lastEnabled(items, isEnabled)
  for (let step = 1; step <= n; step++) {
    let i = current + delta * step
    if (wrap) i = ((i % n) + n) % n
    else if (i < 0 || i >= n) return current
    if (isEnabled(items[i])) return i
  }
  return current
}
