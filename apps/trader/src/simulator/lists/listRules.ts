import { symbolText, type SimulatorSession } from '../sessions'

export const STATUS_FILTERS = [
  { label: 'All', value: 'all' },
  { label: 'Created', value: 'created' },
  { label: 'Running', value: 'running' },
  { label: 'Paused', value: 'paused' },
  { label: 'Finished', value: 'finished' },
  { label: 'Failed', value: 'failed' },
]

/** The rows a list shows: by status, then by id or symbol text, case ignored. */
export function visibleSessions(
  sessions: readonly SimulatorSession[],
  status: string,
  search: string,
  symbols: ReadonlyArray<{ id: number; code: string }>,
): SimulatorSession[] {
  const q = search.trim().toLowerCase()
  return sessions.filter(
    (s) =>
      (status === 'all' || s.status === status) &&
      (!q || s.id.toLowerCase().includes(q) || symbolText(symbols, s.symbol_id).toLowerCase().includes(q)),
  )
}

export const REPLAY_PAGE_SIZE = 10

export function pageRows<T>(rows: readonly T[], page: number, size = REPLAY_PAGE_SIZE): T[] {
  return rows.slice((page - 1) * size, page * size)
}

/** P&L of an open position: its own when sent, else from the side's closing price and the contract size. */
export function openPnl(
  p: Record<string, unknown>,
  tick: Record<string, unknown> | null,
  contractSize = 100_000,
): number {
  if (p.unrealized_pnl !== undefined && p.unrealized_pnl !== null) return Number(p.unrealized_pnl) || 0
  const open = Number(p.open_price)
  const sell = String(p.side ?? '').toLowerCase() === 'sell'
  const close = Number(tick?.[sell ? 'ask' : 'bid'] ?? tick?.[sell ? 'ASK' : 'BID'])
  if (!tick || !Number.isFinite(close) || !close || !Number.isFinite(open) || !open) return 0
  const volume = Number(p.volume) || 0
  return (sell ? open - close : close - open) * volume * contractSize
}
