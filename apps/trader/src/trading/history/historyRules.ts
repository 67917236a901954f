import { dateToHuman, formatDatePattern, formatDateTime, type CalendarDate } from '@/kit'
import type { PositionRecord } from '../positions'

export const HISTORY_PAGE_SIZE = 50
export const HISTORY_SEARCH_DELAY_MS = 300

export type HistorySortKey = 'opened_at' | 'closed_at' | 'symbol' | 'ticket' | 'volume' | 'profit'
export type SortOrder = 'asc' | 'desc'

export interface HistoryFilters {
  symbol_id: number | null
  from_date: CalendarDate | null
  to_date: CalendarDate | null
  sort_by: HistorySortKey
  sort_order: SortOrder
  search: string
}

export const initialHistoryFilters = (): HistoryFilters => ({
  symbol_id: null,
  from_date: null,
  to_date: null,
  sort_by: 'closed_at',
  sort_order: 'desc',
  search: '',
})

export const SORT_CHOICES: readonly { label: string; value: HistorySortKey }[] = [
  { label: 'Fecha de apertura', value: 'opened_at' },
  { label: 'Fecha de cierre', value: 'closed_at' },
  { label: 'Símbolo', value: 'symbol' },
  { label: 'Ticket', value: 'ticket' },
  { label: 'Volumen', value: 'volume' },
  { label: 'Profit', value: 'profit' },
]

/** A calendar date as the server's date parameters read it: yyyy-MM-dd. */
export const dayParam = (d: CalendarDate) => formatDatePattern(d, 'YYYY-MM-DD')

/** Query of one history page; the optional filters only when set. */
export function historyParams(f: HistoryFilters, userId: number | string, page: number): Record<string, unknown> {
  const params: Record<string, unknown> = {
    id: userId,
    page,
    page_size: HISTORY_PAGE_SIZE,
    sort_by: f.sort_by,
    sort_order: f.sort_order,
  }
  if (f.symbol_id !== null && f.symbol_id !== undefined) params.symbol_id = f.symbol_id
  if (f.from_date) params.from_date = dayParam(f.from_date)
  if (f.to_date) params.to_date = dayParam(f.to_date)
  if (f.search) params.q = f.search
  return params
}

/** The positions of a history answer: a list, or one in `positions`; anything else is none. */
export function historyList(answer: unknown): PositionRecord[] {
  if (Array.isArray(answer)) return answer as PositionRecord[]
  const inner = (answer as { positions?: unknown } | null | undefined)?.positions
  return Array.isArray(inner) ? (inner as PositionRecord[]) : []
}

export interface HistoryRow extends PositionRecord {
  ticket_display: string
  type: 'buy' | 'sell'
  volume: number
  entry_avg: PositionRecord['avg_price']
  sl: PositionRecord['stop_loss']
  tp: PositionRecord['take_profit']
  swap: PositionRecord['cum_swap']
  commission: PositionRecord['cum_commission']
  opened_at: string
  closed_at: string
}

const given = (v: unknown) => v !== undefined && v !== null && v !== ''
const when = (v: unknown) => (given(v) ? formatDateTime(v) : '-')

export function historyRow(p: PositionRecord): HistoryRow {
  const volume = given(p.initial_qty) ? p.initial_qty : given(p.qty) ? p.qty : 0
  return {
    ...p,
    ticket_display: `#${p.id}`,
    type: Number(p.side) === 0 ? 'buy' : 'sell',
    volume: Number(volume),
    opened_at: when(p.opened_at),
    closed_at: when(p.closed_at),
    entry_avg: p.avg_price,
    exit_avg: p.exit_avg,
    sl: p.stop_loss,
    tp: p.take_profit,
    swap: p.cum_swap,
    commission: p.cum_commission,
    close_reason: p.close_reason,
  }
}

/** Server decimals as numbers; a missing or unreadable one counts as 0. */
export function amount(v: unknown): number {
  if (!given(v)) return 0
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}

export const fixed2 = (v: unknown) => amount(v).toFixed(2)

export interface HistoryTotals {
  count: number
  commission: number
  swap: number
  volume: number
  pnl: number
}

export function historyTotals(rows: readonly HistoryRow[]): HistoryTotals {
  const t: HistoryTotals = { count: rows.length, commission: 0, swap: 0, volume: 0, pnl: 0 }
  for (const r of rows) {
    t.commission += amount(r.commission)
    t.swap += amount(r.swap)
    t.volume += amount(r.volume)
    t.pnl += amount(r.realized_pnl)
  }
  return t
}

/** A filter date as a chip shows it: day, short month and year in Spanish. */
export const chipDate = (d: CalendarDate) => dateToHuman(dayParam(d))

export type ChipKey = 'search' | 'symbol_id' | 'from_date' | 'to_date'

export interface FilterChip {
  key: ChipKey
  label: string
}

export function filterChips(f: HistoryFilters, symbolCode: (id: number) => string | undefined): FilterChip[] {
  const chips: FilterChip[] = []
  if (f.search) chips.push({ key: 'search', label: `"${f.search}"` })
  if (f.symbol_id !== null) chips.push({ key: 'symbol_id', label: symbolCode(f.symbol_id) ?? `#${f.symbol_id}` })
  if (f.from_date) chips.push({ key: 'from_date', label: ` Desde: ${chipDate(f.from_date)}` })
  if (f.to_date) chips.push({ key: 'to_date', label: ` Hasta: ${chipDate(f.to_date)}` })
  return chips
}
