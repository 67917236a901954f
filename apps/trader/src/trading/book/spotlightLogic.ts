export interface SpotlightSelection {
  group: number
  item: number
}

/**
 * Next selection for Down (+1) or Up (-1): moves across group ends, skips collapsed
 * groups and stays put at either end of the list.
 */
export function moveSelection(
  groupSizes: readonly number[],
  collapsed: ReadonlySet<number>,
  current: SpotlightSelection | null,
  step: 1 | -1,
): SpotlightSelection | null {
  const open = (g: number) => !collapsed.has(g) && (groupSizes[g] ?? 0) > 0
  const first = groupSizes.findIndex((_, g) => open(g))
  if (first < 0) return null
  if (!current || !open(current.group)) return { group: first, item: 0 }
  const { group, item } = current
  if (step === 1) {
    if (item + 1 < groupSizes[group]!) return { group, item: item + 1 }
    for (let g = group + 1; g < groupSizes.length; g++) if (open(g)) return { group: g, item: 0 }
    return current
  }
  if (item > 0) return { group, item: item - 1 }
  for (let g = group - 1; g >= 0; g--) if (open(g)) return { group: g, item: groupSizes[g]! - 1 }
  return current
}

const BADGE_COLORS = ['#3B82F6', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6', '#EC4899', '#14B8A6', '#F97316', '#6366F1', '#84CC16']

export function badgeColor(code: string): string {
  let sum = 0
  for (let i = 0; i < code.length; i++) sum += code.charCodeAt(i)
  return BADGE_COLORS[sum % 10]!
}
