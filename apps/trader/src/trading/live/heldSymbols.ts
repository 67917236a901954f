/** What the store needs of a market-data instance: tick topics it can hold and release. */
export interface TickTopics {
  subscribeTicks: (codes: string[]) => void
  unsubscribeTicks: (codes: string[]) => void
}

/** The tick topics held for open positions' symbols: each held once, released once. */
export function createHeldSymbols(ticks: TickTopics) {
  const held = new Set<string>()
  function hold(code: string | undefined) {
    if (!code || held.has(code)) return
    held.add(code)
    ticks.subscribeTicks([code])
  }
  function release(code: string | undefined) {
    if (!code || !held.has(code)) return
    held.delete(code)
    ticks.unsubscribeTicks([code])
  }
  return {
    hold,
    release,
    /** Holds exactly the given symbols. */
    sync(codes: Iterable<string | undefined>) {
      const wanted = new Set([...codes].filter((c): c is string => !!c))
      for (const code of [...held]) if (!wanted.has(code)) release(code)
      for (const code of wanted) hold(code)
    },
  }
}
