import { describe, expect, it } from 'vitest'
import {
  FALLBACK_COLOURS,
  calendarDateOf,
  filtersAfterOpen,
  money,
  readChartColours,
  reportParams,
  winLossSlices,
  type ReportFilters,
  type ReportMetrics,
} from '@/trading/report'

const MAR7 = { year: 2025, month: 3, day: 7 }
const none: ReportFilters = { period: null, symbol_id: null }

describe('report filters', () => {
  it.each([
    ['nothing set', none, {}],
    ['a whole period and a symbol', { period: { start: MAR7, end: { year: 2025, month: 3, day: 9 } }, symbol_id: 4 }, { symbol_id: 4, from_date: '2025-03-07', to_date: '2025-03-09' }],
    ['only a start', { period: { start: MAR7, end: null }, symbol_id: null }, { from_date: '2025-03-07' }],
  ])('%s', (_, f, want) => expect(reportParams(f)).toEqual(want))

  it.each([
    ['a calendar date as it is', MAR7, MAR7],
    ['a day text as that local day', '2025-03-07', MAR7],
    ['a local date value', new Date(2025, 2, 7, 23, 30), MAR7],
    ['an unreadable text', 'soon', null],
    ['an empty text', '', null],
    ['a number', 20250307, null],
    ['a half calendar date', { year: 2025, month: 3 }, null],
    ['none', null, null],
  ])('"report:open" reads %s', (_, v, want) => expect(calendarDateOf(v)).toEqual(want))

  const current: ReportFilters = { period: { start: MAR7, end: null }, symbol_id: 2 }
  it.each([
    ['an empty payload keeps both', {}, current],
    ['a symbol only keeps the period', { symbol_id: 5 }, { period: current.period, symbol_id: 5 }],
    ['a symbol of none clears it', { symbol_id: null }, { period: current.period, symbol_id: null }],
    ['a date key takes the period from the payload', { to_date: '2025-03-09' }, { period: { start: null, end: { year: 2025, month: 3, day: 9 } }, symbol_id: 2 }],
    ['dates of none clear the period', { symbol_id: null, from_date: null, to_date: null }, none],
    ['an unreadable date counts as none', { from_date: 'x', to_date: MAR7 }, { period: { start: null, end: MAR7 }, symbol_id: 2 }],
    ['no payload at all keeps both', null, current],
  ])('%s', (_, payload, want) => expect(filtersAfterOpen(payload as never, current)).toEqual(want))
})

describe('report display values', () => {
  it.each([
    [1234.5, '1,234.50'], ['-1234567.891', '-1,234,567.89'], [0, '0.00'], ['n/a', 'n/a'], [null, '-'], ['', ''],
  ])('money of %j is %j', (v, text) => expect(money(v)).toBe(text))

  const metrics = (wins: number, losses: number, even: number) =>
    ({ winning_trades: wins, losing_trades: losses, breakeven_trades: even, total_trades: wins + losses + even }) as ReportMetrics
  it.each([
    [metrics(3, 1, 0), ['Wins', 'Losses']],
    [metrics(0, 0, 2), ['Breakeven']],
    [metrics(0, 0, 0), []],
  ])('donut slices of %j are the counts above zero', (m, labels) => {
    expect(winLossSlices(m, FALLBACK_COLOURS).map((s) => s.label)).toEqual(labels)
  })

  it('reads the chart colours from the theme and falls back per colour', () => {
    const root = document.createElement('div')
    root.style.setProperty('--zarn-success', '#00ff00')
    document.body.appendChild(root)
    try {
      expect(readChartColours(root)).toEqual({ ...FALLBACK_COLOURS, success: '#00ff00' })
    } finally {
      root.remove()
    }
  })
})
