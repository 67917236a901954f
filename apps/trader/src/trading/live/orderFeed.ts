import type { OrderEvent } from './types'

/** Finished orders stay visible this long. */
export const FINAL_ORDER_LINGER_MS = 30_000
const FINAL_STATUSES = new Set(['filled', 'cancelled', 'rejected'])

const num = (v: unknown) => {
  const n = typeof v === 'number' ? v : Number(v)
  return Number.isFinite(n) ? n : 0
}

/**
 * The account's orders by id as the order topic sends them. A finished order
 * lingers for FINAL_ORDER_LINGER_MS, then leaves; `onChange` tells the views.
 */
export function createOrderFeed(onChange: () => void) {
  const map = new Map<number, OrderEvent>()
  const timers = new Map<number, ReturnType<typeof setTimeout>>()

  return {
    values: () => map.values(),
    /** Keeps the order's latest state; returns its status in lower case ('' without an id). */
    apply(event: OrderEvent): string {
      const id = num(event.order_id)
      if (!id) return ''
      map.set(id, event)
      onChange()
      const pending = timers.get(id)
      if (pending) clearTimeout(pending)
      timers.delete(id)
      const status = String(event.status ?? '').toLowerCase()
      if (FINAL_STATUSES.has(status)) {
        timers.set(
          id,
          setTimeout(() => {
            timers.delete(id)
            if (map.delete(id)) onChange()
          }, FINAL_ORDER_LINGER_MS),
        )
      }
      return status
    },
    /** Forgets every order and stops the linger timers. */
    clear() {
      for (const t of timers.values()) clearTimeout(t)
      timers.clear()
      map.clear()
    },
  }
}

export type OrderFeed = ReturnType<typeof createOrderFeed>
