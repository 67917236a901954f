import type { PositionRecord } from '../positions'
import type { PnlSnapshotMessage, PositionEvent } from './types'

const num = (v: unknown) => {
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : 0
}
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const present = (v: unknown) => v !== undefined && v !== null
export const isOpenPosition = (p: PositionRecord) => !p.closed_at

const PUSH_LOG_SIZE = 500

/**
 * The account's positions by id, fed by pushes, the REST list and the P&L stream.
 * Plain data: every change says whether it changed anything, and the caller
 * decides how to tell its views.
 */
export function createPositionBook() {
  let map = new Map<number, PositionRecord>()
  // Position pushes, numbered, so a list read over REST while they arrived does
  // not wipe them out when it lands (see load).
  let pushSeq = 0
  const pushLog: { seq: number; id: number; record: PositionRecord | null }[] = []
  function logPush(id: number) {
    pushLog.push({ seq: ++pushSeq, id, record: map.get(id) ?? null })
    if (pushLog.length > PUSH_LOG_SIZE) pushLog.shift()
  }

  return {
    values: () => map.values(),
    get: (id: number | string) => map.get(num(id)),
    /** The number of the last push applied; `load` takes it as `since`. */
    pushSeq: () => pushSeq,

    /** "position.opened": the event is the whole record. */
    open(event: PositionEvent): PositionRecord | null {
      const id = num(event.id)
      if (!id) return null
      const { event_type: _e, ...record } = event
      const opened = { ...record, id } as PositionRecord
      map.set(id, opened)
      logPush(id)
      return opened
    },
    /** "position.updated" and partial closes: the event carries the changed fields. */
    merge(event: PositionEvent): PositionRecord | null {
      const id = num(event.id)
      if (!id) return null
      const { event_type: _e, ...fields } = event
      const merged = { ...(map.get(id) ?? {}), ...fields, id } as PositionRecord
      map.set(id, merged)
      logPush(id)
      return merged
    },
    /** Removes the position; says what was held under the id, if anything. */
    close(idValue: unknown): { id: number; held: PositionRecord | undefined; removed: boolean } {
      const id = num(idValue)
      const held = map.get(id)
      const removed = map.delete(id)
      logPush(id)
      return { id, held, removed }
    },

    mergePnLSnapshot(items: PnlSnapshotMessage['positions']): boolean {
      let changed = false
      for (const item of items ?? []) {
        if (!isObject(item)) continue
        const id = num(item.id ?? item.position_id)
        const held = map.get(id)
        if (!held) continue
        map.set(id, { ...held, ...item, id: held.id, symbol_code: held.symbol_code || (item.symbol_code as string) })
        changed = true
      }
      return changed
    },
    // Deltas carry each position's floating profit; the grid reads it from the positions too.
    applyPnLDeltas(updates: Record<string, number>): boolean {
      let changed = false
      for (const [id, value] of Object.entries(updates ?? {})) {
        const held = map.get(num(id))
        if (!held) continue
        map.set(held.id, { ...held, unrealized_pnl: num(value) })
        changed = true
      }
      return changed
    },

    // `since` is pushSeq() taken before the list was asked for: pushes that
    // arrived after it are newer than the list and are applied over it.
    load(list: PositionRecord[], since?: number) {
      const next = new Map<number, PositionRecord>()
      for (const p of list ?? []) if (p && present(p.id)) next.set(num(p.id), p)
      if (since !== undefined)
        for (const e of pushLog)
          if (e.seq > since) {
            if (e.record) next.set(e.id, { ...(next.get(e.id) ?? {}), ...e.record } as PositionRecord)
            else next.delete(e.id)
          }
      map = next
    },
    clearClosed(): boolean {
      let changed = false
      for (const [id, p] of map) if (!isOpenPosition(p)) changed = map.delete(id) || changed
      return changed
    },
    clear() {
      map = new Map()
    },
  }
}

export type PositionBook = ReturnType<typeof createPositionBook>
