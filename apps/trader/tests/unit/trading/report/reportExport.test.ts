import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  buildReportCsv,
  buildReportHtml,
  exportCSV,
  exportHTML,
  htmlDate,
  reportFileName,
  type ReportTrade,
  type TradingReportData,
} from '@/trading/report'
import { FORMULA_PAYLOADS, formulaCells } from '../../support/spreadsheet'

const report = (over: Partial<TradingReportData> = {}): TradingReportData => ({
  generated_at: '2025-03-07T10:15:00Z',
  period_from: null,
  period_to: null,
  metrics: {
    total_trades: 3, winning_trades: 1, losing_trades: 1, breakeven_trades: 1, win_rate: 33.33, net_pnl: '-4.50',
    profit_factor: 0.7, avg_win: '10.50', avg_loss: '-15.00', biggest_win: '10.50', biggest_loss: '-15.00',
    total_volume: 0.6, gross_profit: '10.50', gross_loss: '-15.00',
  },
  equity_curve: [],
  by_symbol: [{ symbol_id: 1, symbol_code: 'EURUSD', trades: 3, net_pnl: -4.5, volume: 0.6 }],
  ...over,
})

const trade = (over: Partial<ReportTrade> = {}): ReportTrade => ({
  id: 5, symbol_code: 'EURUSD', side: 'buy', qty: 0.1, open_price: 1.1, close_price: 1.105, realized_pnl: 50,
  commission: 0, swap: 0, opened_at: '2025-03-07T09:00:00.000Z', closed_at: '2025-03-07T10:00:00.000Z', ...over,
})

const HEADER = 'id,symbol,side,qty,open_price,close_price,realized_pnl,commission,swap,opened_at,closed_at'

describe('the report CSV', () => {
  it('writes the summary lines, an empty line, the header and each trade as the server sent it', () => {
    const csv = buildReportCsv(report(), [trade(), trade({ id: 6, realized_pnl: -12.5, side: 'sell', close_price: null })])
    expect(csv).toBe([
      '# Vavediv Trading Report',
      '# Generated: 2025-03-07T10:15:00Z',
      '# Total trades: 3',
      '# Win rate: 33.33%',
      '# Net P&L: -4.50',
      '# Profit factor: 0.7',
      '',
      HEADER,
      '5,EURUSD,buy,0.1,1.1,1.105,50,0,0,2025-03-07T09:00:00.000Z,2025-03-07T10:00:00.000Z',
      '6,EURUSD,sell,0.1,1.1,,-12.5,0,0,2025-03-07T09:00:00.000Z,2025-03-07T10:00:00.000Z',
    ].join('\n'))
  })

  it.each([
    ['no bound: no period line', null, null, undefined],
    ['both bounds', '2025-03-01', '2025-03-07', '# Period: 2025-03-01 → 2025-03-07'],
    ['only the start: the end is all', '2025-03-01', null, '# Period: 2025-03-01 → all'],
    ['only the end: the start is all', null, '2025-03-07', '# Period: all → 2025-03-07'],
  ])('%s', (_, from, to, line) => {
    const third = buildReportCsv(report({ period_from: from, period_to: to }), []).split('\n')[2]
    expect(third).toBe(line ?? '# Total trades: 3')
  })

  it.each([
    ['a comma in quotes', 'EUR,USD', '"EUR,USD"'],
    ['a double quote doubled inside quotes', 'EUR"X', '"EUR""X"'],
    ['a line feed in quotes', 'A\nB', '"A\nB"'],
    ['a formula neutralised', '=HYPERLINK("http://x","y")', '"\'=HYPERLINK(""http://x"",""y"")"'],
    ['a leading @ neutralised', '@cmd', '\'@cmd'],
    ['a leading tab quoted', '\tx', '"\tx"'],
    ['a semicolon quoted, what follows it neutralised', 'x;=1', `"x;'=1"`],
    ['a leading minus text neutralised', '-x', '\'-x'],
  ])('symbol text: %s', (_, code, cell) => {
    const line = buildReportCsv(report(), [trade({ symbol_code: code })]).split(HEADER + '\n')[1]!
    expect(line.startsWith(`5,${cell},buy,0.1,`)).toBe(true)
  })

  // Every text of the server's: the trades' and the summary's.
  it.each([',', ';'])('read with "%s", runs none of the payloads as a formula', (separator) => {
    for (const p of FORMULA_PAYLOADS) {
      const r = report({ generated_at: p, period_from: p, metrics: { ...report().metrics, net_pnl: p, win_rate: p as never } })
      const csv = buildReportCsv(r, [trade({ symbol_code: p, side: p, opened_at: p })])
      expect(formulaCells(csv, separator), JSON.stringify(p)).toEqual([])
    }
  })

  it('keeps negative profits, also as decimal texts, as numbers', () => {
    const line = buildReportCsv(report(), [trade({ realized_pnl: '-12.50', commission: -1, swap: '-0.25' })]).split('\n').at(-1)!
    expect(line.split(',').slice(6, 9)).toEqual(['-12.50', '-1', '-0.25'])
  })
})

describe('the report HTML page', () => {
  const page = (r: TradingReportData, trades: ReportTrade[]) => new DOMParser().parseFromString(buildReportHtml(r, trades), 'text/html')

  it('is one page with no script and no outside resource, titled and dated by generated_at', () => {
    const html = buildReportHtml(report(), [trade()])
    const doc = page(report(), [trade()])
    expect(doc.documentElement.lang).toBe('es')
    expect(doc.title).toBe('Vavediv Trading Report — 2025-03-07')
    expect(doc.querySelectorAll('script, link, img, iframe')).toHaveLength(0)
    expect(html).not.toMatch(/https?:|url\(/)
    expect(doc.querySelector('h1')!.textContent).toBe('Trading Report')
    expect([...doc.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(['Metrics', 'Breakdown by Symbol', 'Trades (1)'])
    expect(doc.querySelector('footer')!.textContent).toBe('Vavediv — auto-generated report')
  })

  it('shows the twelve metric cards, net P&L coloured by sign', () => {
    const doc = page(report(), [])
    const cards = [...doc.querySelectorAll('.card')].map((c) => [c.querySelector('.label')!.textContent, c.querySelector('.value')!.textContent])
    expect(cards).toEqual([
      ['Total Trades', '3'], ['Win Rate', '33.33%'], ['Net P&L', '-4.50'], ['Profit Factor', '0.7'],
      ['Winning Trades', '1'], ['Losing Trades', '1'], ['Avg Win', '10.50'], ['Avg Loss', '-15.00'],
      ['Biggest Win', '10.50'], ['Biggest Loss', '-15.00'], ['Total Volume', '0.6'], ['Gross Profit / Loss', '10.50 / -15.00'],
    ])
    expect(doc.querySelectorAll('.card .value')[2]!.className).toBe('value neg')
    const even = page(report({ metrics: { ...report().metrics, net_pnl: 0 } }), [])
    expect(even.querySelectorAll('.card .value')[2]!.className).toBe('value pos')
  })

  it('escapes every server text, so a "<script>" stays text', () => {
    const evil = '<script>alert("x")</script>&'
    const doc = page(report({ by_symbol: [{ symbol_id: 2, symbol_code: evil, trades: 1, net_pnl: 1, volume: 1 }] }), [trade({ symbol_code: evil })])
    expect(doc.querySelectorAll('script')).toHaveLength(0)
    expect([...doc.querySelectorAll('td')].filter((td) => td.textContent === evil)).toHaveLength(2)
    expect(buildReportHtml(report(), [trade({ symbol_code: evil })])).toContain('&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;')
  })

  it('writes "No trades" and "No data" rows when there is nothing, and a symbol without code by its id', () => {
    const doc = page(report({ by_symbol: [] }), [])
    expect(doc.querySelectorAll('h2')[2]!.textContent).toBe('Trades (0)')
    expect([...doc.querySelectorAll('td.empty')].map((td) => td.textContent)).toEqual(['No data', 'No trades'])
    const unnamed = page(report({ by_symbol: [{ symbol_id: 9, symbol_code: null, trades: 1, net_pnl: 1, volume: 1 }] }), [])
    expect(unnamed.querySelector('tbody td')!.textContent).toBe('#9')
  })

  it('writes the subtitle dates as day/month/year hour:minute, an unreadable one as sent', () => {
    const doc = page(report({ period_from: '2025-03-01', period_to: 'soon' }), [])
    expect(doc.querySelector('.subtitle')!.textContent).toBe(`Generated ${htmlDate('2025-03-07T10:15:00Z')} · Period: 01/03/2025 00:00 → soon`)
    expect(htmlDate('2025-03-07T10:15:00Z')).toMatch(/^0[67]\/03\/2025 \d\d:\d\d$/)
    expect(htmlDate(null)).toBe('')
    expect(page(report(), []).querySelector('.subtitle')!.textContent).not.toContain('Period')
  })
})

describe('saving the exports', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    ['CSV', exportCSV, 'zudoziz-uvezar-2025-03-07.csv', 'text/csv;charset=utf-8'],
    ['HTML', exportHTML, 'zudoziz-uvezar-2025-03-07.html', 'text/html;charset=utf-8'],
  ])('%s goes through a hidden noopener link named by the report date', async (_, save, name, type) => {
    vi.useFakeTimers()
    const blobs: Blob[] = []
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
      blobs.push(b as Blob)
      return 'blob:report'
    })
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    const clicked: HTMLAnchorElement[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this)
    })
    save(report(), [trade()])
    expect(clicked.map((a) => [a.download, a.rel, a.href])).toEqual([[name, 'noopener', 'blob:report']])
    expect(blobs[0]!.type).toBe(type)
    expect(await blobs[0]!.text()).toContain(type.startsWith('text/csv') ? HEADER : '<h1>Trading Report</h1>')
    expect(document.querySelector('a[download]')).toBeNull()
    vi.runAllTimers()
    expect(revoke).toHaveBeenCalledWith('blob:report')
  })

  it('names the file by generated_at up to its "T"', () => {
    expect(reportFileName({ generated_at: '2025-03-07T23:59:59.999Z' }, 'csv')).toBe('zudoziz-uvezar-2025-03-07.csv')
  })
})
