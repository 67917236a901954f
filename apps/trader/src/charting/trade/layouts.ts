// The trade workspace's chart layouts and its block of chart ids.

export type ChartLayoutId = 'single' | 'vertical' | 'horizontal' | 'three' | 'grid'

export interface ChartLayoutConfig {
  id: ChartLayoutId
  label: string
  description: string
  charts: number
}

/** A node of a layout: chart k of the workspace, or a split of further nodes. */
export type LayoutDefinition =
  | { type: 'single'; chartIds: [number]; size?: number }
  | { type: 'split'; direction: 'horizontal' | 'vertical'; children: LayoutDefinition[]; size?: number }

export interface ChartEntry {
  symbolId: number
  timeframe: string
}

export const chartLayouts: readonly ChartLayoutConfig[] = Object.freeze([
  { id: 'single', label: '1', description: '1 gráfico', charts: 1 },
  { id: 'vertical', label: '2V', description: '2 gráficos (vertical)', charts: 2 },
  { id: 'horizontal', label: '2H', description: '2 gráficos (horizontal)', charts: 2 },
  { id: 'three', label: '3', description: '3 gráficos', charts: 3 },
  { id: 'grid', label: '4', description: '4 gráficos (grid 2x2)', charts: 4 },
])

const chart = (k: number, size?: number): LayoutDefinition => ({ type: 'single', chartIds: [k], ...(size === undefined ? {} : { size }) })

// "horizontal" stacks its children top to bottom, "vertical" places them side by side.
export const layoutTrees: Readonly<Record<ChartLayoutId, LayoutDefinition>> = Object.freeze({
  single: chart(0),
  vertical: { type: 'split', direction: 'horizontal', children: [chart(0, 50), chart(1, 50)] },
  horizontal: { type: 'split', direction: 'vertical', children: [chart(0, 50), chart(1, 50)] },
  three: {
    type: 'split',
    direction: 'horizontal',
    children: [chart(0, 50), { type: 'split', direction: 'vertical', size: 50, children: [chart(1, 50), chart(2, 50)] }],
  },
  grid: {
    type: 'split',
    direction: 'horizontal',
    children: [
      { type: 'split', direction: 'vertical', size: 50, children: [chart(0, 50), chart(1, 50)] },
      { type: 'split', direction: 'vertical', size: 50, children: [chart(2, 50), chart(3, 50)] },
    ],
  },
})

export function layoutConfig(id: string): ChartLayoutConfig {
  return chartLayouts.find((l) => l.id === id) ?? chartLayouts[0]
}

export const CHART_ID_BLOCK = 100

let blocksTaken = 0

/** The next block of chart ids of this window; blocks are never given back. */
export function useChartIdBlock(): number {
  return CHART_ID_BLOCK * blocksTaken++
}

/** Whether a chart id is one of the workspace's shown charts. */
export function chartBelongs(chartId: unknown, base: number, entries: number): boolean {
  const k = Number(chartId) - base
  return typeof chartId === 'number' && Number.isInteger(k) && k >= 0 && k < entries
}

/**
 * Grows the entries to the layout's count from the symbol list (the entry's
 * position in the list, else its first). Entries beyond the count stay, so a
 * smaller layout only hides them.
 */
export function fillEntries(entries: readonly ChartEntry[], count: number, symbolIds: readonly number[]): ChartEntry[] {
  const out = [...entries]
  if (symbolIds.length === 0) return out
  while (out.length < count) out.push({ symbolId: symbolIds[out.length] ?? symbolIds[0], timeframe: '1m' })
  return out
}
