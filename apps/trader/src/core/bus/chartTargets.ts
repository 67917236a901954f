// The charts this window's trade workspaces show, so that screens which send a
// symbol "to the chart" pick one that exists: chart ids come in blocks that are
// never reused, and a rebuilt workspace starts at a new block.
const shown = new Map<symbol, readonly number[]>()

/** A workspace reports the ids of the charts it shows (an empty list when it goes). */
export function setShownCharts(owner: symbol, ids: readonly number[]): void {
  if (ids.length > 0) shown.set(owner, [...ids])
  else shown.delete(owner)
}

/** Every shown chart id, the earliest workspace's first. */
export function shownChartIds(): number[] {
  return [...shown.values()].flat()
}

/** The remembered chart when it is still shown, else the first shown chart, else the remembered id. */
export function chartTarget(remembered: number): number {
  const ids = shownChartIds()
  return ids.includes(remembered) ? remembered : (ids[0] ?? remembered)
}
