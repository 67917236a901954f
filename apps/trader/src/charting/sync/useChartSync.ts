import { onBeforeUnmount, onMounted } from 'vue'
import { bus } from '@/core'
import { useRealtimeConnection, type RealtimeConnection, type WsServerFrame } from '@/trading/connection'

export const SYNC_TOPIC = 'chart:sync:*'
export const APPLYING_MS = 50
export const SEND_COALESCE_MS = 400

export type ChartSyncAction =
  | 'state_update' | 'indicator_add' | 'indicator_remove' | 'drawing_add' | 'drawing_remove' | 'timeframe_change' | 'symbol_change'

export const SYNC_ACTIONS: readonly ChartSyncAction[] = [
  'state_update', 'indicator_add', 'indicator_remove', 'drawing_add', 'drawing_remove', 'timeframe_change', 'symbol_change',
]

// One receiver per window: the first workspace installs it, its unmount removes it.
let owner: symbol | null = null
let connection: RealtimeConnection | null = null
let applying = false
let applyingTimer: ReturnType<typeof setTimeout> | undefined
const pending = new Map<string, { timer: ReturnType<typeof setTimeout>; send: () => void }>()

function onPush(frame: WsServerFrame): void {
  const data = (frame as { data?: unknown }).data as Record<string, unknown> | undefined
  // Only what the server relayed (it sets `synced`, and only for the trader's own account).
  if (!data || typeof data !== 'object' || data.synced !== true) return
  if (typeof data.action !== 'string' || !SYNC_ACTIONS.includes(data.action as ChartSyncAction) || typeof data.symbol !== 'string') return
  applying = true
  clearTimeout(applyingTimer)
  applyingTimer = setTimeout(() => (applying = false), APPLYING_MS)
  bus.emit('chart:sync-incoming', { action: data.action as ChartSyncAction, symbol: data.symbol, payload: data.payload })
}

/**
 * Sends a chart change to the trader's other windows: a newer change of the
 * same action and symbol within 400 ms replaces the waiting one; nothing goes
 * while a received change is being applied or the connection is down.
 */
export function sendChartSync(action: ChartSyncAction, symbol: string, payload: unknown): void {
  if (applying) return
  const key = `${action}|${symbol}`
  const waiting = pending.get(key)
  if (waiting) clearTimeout(waiting.timer)
  const entry = {
    send: () => {
      pending.delete(key)
      if (applying || !connection?.isConnected.value) return
      connection.send({ op: 'chart_sync', data: { action, symbol, payload } })
    },
    timer: setTimeout(() => entry.send(), SEND_COALESCE_MS),
  }
  pending.set(key, entry)
}

/** Installs the window's chart-sync receiver unless another workspace did. */
export function useChartSync(): { send: typeof sendChartSync } {
  const me = Symbol('chart-sync')
  const conn = useRealtimeConnection()
  onMounted(() => {
    if (owner) return
    owner = me
    connection = conn
    conn.subscribe(SYNC_TOPIC, onPush)
  })
  onBeforeUnmount(() => {
    if (owner !== me) return
    conn.unsubscribe(SYNC_TOPIC, onPush)
    owner = null
    connection = null
    for (const p of pending.values()) clearTimeout(p.timer)
    pending.clear()
  })
  return { send: sendChartSync }
}
