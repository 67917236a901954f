export type SimRecord = Record<string, unknown>

/** The `data` of a push on "simulator:<sessionId>". */
export interface SimulatorEvent {
  event_type: string
  session_id: string
  time_sim: string
  timestamp: string | number
  /** The session's progress when the event happened (per cent). */
  progress?: number | string
  data: SimRecord
}

// Each field may also come under its upper-case name, which wins.
export function pick(data: SimRecord | null | undefined, name: string): unknown {
  if (!data) return undefined
  const upper = data[name.toUpperCase()]
  return upper !== undefined ? upper : data[name]
}

export function numberOf(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) ? n : 0
}

export const pickNumber = (data: SimRecord | null | undefined, name: string) => numberOf(pick(data, name))

export const EVENT_COLOURS: Record<string, string> = {
  tick: '#3b82f6',
  'bar.close': '#8b5cf6',
  'order.placed': '#f59e0b',
  'order.filled': '#10b981',
  'position.opened': '#06b6d4',
  'position.closed': '#ec4899',
  'equity.update': '#6366f1',
  started: '#22c55e',
  finished: '#14b8a6',
  failed: '#ef4444',
}

/** The one-line summary of an event in the session chart's log. */
export function eventSummary(e: SimulatorEvent): string {
  const d = e.data ?? {}
  const p = (name: string) => pick(d, name)
  switch (e.event_type) {
    case 'tick':
      return `Bid: ${p('bid')}, Ask: ${p('ask')}`
    case 'bar.close':
      return `O: ${p('open')} H: ${p('high')} L: ${p('low')} C: ${p('close')}`
    case 'order.placed': {
      const price = p('price')
      return `${String(p('side') ?? '').toUpperCase()} ${p('volume')} @ ${price === undefined || price === null ? 'market' : price}`
    }
    case 'order.filled':
      return `Filled @ ${p('filled_price')}`
    case 'position.opened':
      return `${String(p('side') ?? '').toUpperCase()} ${p('volume')} @ ${p('open_price')}`
    case 'position.closed':
      return `PnL: ${p('pnl')} (${p('reason')})`
    case 'equity.update':
      return `Balance: ${p('balance')}, Equity: ${p('equity')}, Margin: ${p('margin_level')}%`
    default:
      return JSON.stringify(d).slice(0, 100)
  }
}

/** Real time of an event as "HH:MM:SS.mmm" in the Spanish locale. */
export function eventClock(timestamp: string | number): string {
  const d = new Date(timestamp)
  if (Number.isNaN(d.getTime())) return String(timestamp)
  const hms = d.toLocaleTimeString('es-ES', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false })
  return `${hms}.${String(d.getMilliseconds()).padStart(3, '0')}`
}
