import { describe, expect, it } from 'vitest'
import {
  filterChips,
  historyList,
  historyParams,
  historyRow,
  historyTotals,
  initialHistoryFilters,
  type HistoryFilters,
} from '@/trading/history'
import type { PositionRecord } from '@/trading/positions'

const MAR7 = { year: 2025, month: 3, day: 7 }

const closed = (over: Partial<PositionRecord> = {}): PositionRecord => ({
  id: 12, symbol_code: 'EURUSD', side: 0, qty: '0', initial_qty: '0.30', avg_price: '1.10000', exit_avg: '1.10250',
  stop_loss: null, take_profit: '1.2', cum_swap: '-0.40', cum_commission: '1.5', realized_pnl: '75.00',
  opened_at: '2025-03-07T09:00:00Z', closed_at: '2025-03-07T10:00:00Z', close_reason: 'tp', ...over,
})

describe('history request', () => {
  const f = (over: Partial<HistoryFilters>) => ({ ...initialHistoryFilters(), ...over })
  it.each([
    ['only what is always sent', f({}), 2, { id: 9, page: 2, page_size: 50, sort_by: 'closed_at', sort_order: 'desc' }],
    [
      'every filter set, dates padded',
      f({ symbol_id: 3, from_date: MAR7, to_date: { year: 2025, month: 11, day: 30 }, sort_by: 'profit', sort_order: 'asc', search: 'eur' }),
      1,
      { id: 9, page: 1, page_size: 50, sort_by: 'profit', sort_order: 'asc', symbol_id: 3, from_date: '2025-03-07', to_date: '2025-11-30', q: 'eur' },
    ],
    ['symbol id 0 is still a symbol', f({ symbol_id: 0 }), 1, { id: 9, page: 1, page_size: 50, sort_by: 'closed_at', sort_order: 'desc', symbol_id: 0 }],
  ])('%s', (_, filters, page, want) => expect(historyParams(filters, 9, page)).toEqual(want))

  it.each([
    ['a list', [{ id: 1 }], 1],
    ['a list in positions', { positions: [{ id: 1 }, { id: 2 }], meta: {} }, 2],
    ['positions that are no list', { positions: 'x' }, 0],
    ['nothing', null, 0],
    ['a text', 'oops', 0],
  ])('an answer of %s gives %i rows', (_, answer, n) => expect(historyList(answer)).toHaveLength(n))
})

describe('history rows and totals', () => {
  it('maps a closed position onto the grid fields', () => {
    const row = historyRow(closed())
    expect(row).toMatchObject({
      ticket_display: '#12', type: 'buy', volume: 0.3, entry_avg: '1.10000', exit_avg: '1.10250', sl: null, tp: '1.2',
      swap: '-0.40', commission: '1.5', close_reason: 'tp', realized_pnl: '75.00',
    })
    expect(row.opened_at).toMatch(/^07\/03\/2025 \d\d:\d\d$/)
  })

  it.each([
    ['side 1 sells', closed({ side: 1 }), { type: 'sell' }],
    ['no initial qty falls back to qty', closed({ initial_qty: undefined, qty: '0.7' }), { volume: 0.7 }],
    ['no qty at all is 0', closed({ initial_qty: undefined, qty: undefined as unknown as string }), { volume: 0 }],
    ['missing dates show "-"', closed({ opened_at: undefined, closed_at: null }), { opened_at: '-', closed_at: '-' }],
  ])('%s', (_, p, want) => expect(historyRow(p)).toMatchObject(want))

  it('sums commissions, swap, volume and profit of the rows as numbers', () => {
    const rows = [closed(), closed({ id: 13, cum_swap: undefined, cum_commission: '2.25', initial_qty: '1', realized_pnl: '-100.5' })].map(historyRow)
    expect(historyTotals(rows)).toEqual({ count: 2, commission: 3.75, swap: -0.4, volume: 1.3, pnl: -25.5 })
  })
})

describe('filter chips', () => {
  const code = (id: number) => (id === 3 ? 'GBPUSD' : undefined)
  it.each([
    ['no filter, no chip', {}, []],
    ['the search in quotes', { search: 'eur' }, ['"eur"']],
    ['a known symbol by its code', { symbol_id: 3 }, ['GBPUSD']],
    ['an unknown symbol by its id', { symbol_id: 44 }, ['#44']],
    ['dates in Spanish', { from_date: MAR7, to_date: { year: 2025, month: 12, day: 1 } }, [' Desde: 7 mar 2025', ' Hasta: 1 dic 2025']],
  ])('%s', (_, over, labels) => {
    expect(filterChips({ ...initialHistoryFilters(), ...over }, code).map((c) => c.label)).toEqual(labels)
  })
})
