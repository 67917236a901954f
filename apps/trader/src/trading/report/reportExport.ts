import { csvCell, downloadBlob, type SavedFile } from '@/kit'
import { reportDate, reportFileName, signOf } from './reportRules'
import type { ReportTrade, TradingReportData } from './reportTypes'

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v))

const TRADE_COLUMNS = [
  'id', 'symbol_code', 'side', 'qty', 'open_price', 'close_price', 'realized_pnl', 'commission', 'swap', 'opened_at', 'closed_at',
] as const
const CSV_HEADER = ['id', 'symbol', ...TRADE_COLUMNS.slice(2)].join(',')

const hasPeriod = (r: TradingReportData) => !!r.period_from || !!r.period_to

export function buildReportCsv(r: TradingReportData, trades: readonly ReportTrade[]): string {
  const m = r.metrics ?? ({} as TradingReportData['metrics'])
  // The summary lines carry server texts too: each is one field, like any cell.
  const summary = [`# Generated: ${text(r.generated_at)}`]
  if (hasPeriod(r)) summary.push(`# Period: ${r.period_from || 'all'} → ${r.period_to || 'all'}`)
  summary.push(
    `# Total trades: ${text(m.total_trades)}`,
    `# Win rate: ${text(m.win_rate)}%`,
    `# Net P&L: ${text(m.net_pnl)}`,
    `# Profit factor: ${text(m.profit_factor)}`,
  )
  const lines = ['# Vavediv Trading Report', ...summary.map(csvCell)]
  lines.push(
    '',
    CSV_HEADER,
    ...trades.map((t) => TRADE_COLUMNS.map((c) => csvCell(t[c])).join(',')),
  )
  return lines.join('\n')
}

const escapeHtml = (v: unknown) =>
  text(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

const pad2 = (n: number) => String(n).padStart(2, '0')

/** dd/MM/yyyy HH:mm in local time; an unreadable date as sent, a missing one empty. */
export function htmlDate(v: unknown): string {
  if (v === null || v === undefined || v === '') return ''
  const raw = String(v)
  // A bare day is that local day, not UTC midnight.
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(raw)
  const d = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(raw)
  if (Number.isNaN(d.getTime())) return raw
  return `${pad2(d.getDate())}/${pad2(d.getMonth() + 1)}/${d.getFullYear()} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`
}

const toneClass = (v: unknown) => (signOf(v) < 0 ? 'neg' : 'pos')

function card(label: string, value: unknown, tone = ''): string {
  const cls = tone ? ` ${tone}` : ''
  return `<div class="card"><div class="label">${escapeHtml(label)}</div><div class="value${cls}">${escapeHtml(value)}</div></div>`
}

const row = (cells: string[]) => `<tr>${cells.join('')}</tr>`
const td = (v: unknown, cls = '') => `<td${cls ? ` class="${cls}"` : ''}>${escapeHtml(v)}</td>`
const head = (names: string[]) => `<thead><tr>${names.map((n) => `<th>${escapeHtml(n)}</th>`).join('')}</tr></thead>`
const emptyRow = (span: number, label: string) => `<tr><td colspan="${span}" class="empty">${label}</td></tr>`

const STYLE = `
body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #1f2937; background: #f9fafb; margin: 0; padding: 32px; }
h1, h2 { color: #111827; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 12px; }
.subtitle { color: #6b7280; margin: 0; }
.cards { display: grid; grid-template-columns: repeat(4, 1fr); gap: 12px; }
.card { background: #fff; border: 1px solid #e5e7eb; border-radius: 8px; padding: 16px; break-inside: avoid; }
.card .label { font-size: 12px; text-transform: uppercase; color: #6b7280; }
.card .value { font-size: 20px; font-weight: 600; margin-top: 4px; }
.pos { color: #059669; }
.neg { color: #dc2626; }
table { width: 100%; border-collapse: collapse; background: #fff; }
th, td { padding: 10px 12px; font-size: 13px; border: 1px solid #e5e7eb; text-align: left; }
th { background: #f9fafb; }
td.empty { text-align: center; color: #9ca3af; }
footer { font-size: 11px; color: #9ca3af; margin-top: 32px; }
@media print { body { padding: 16px; background: #fff; } .card { break-inside: avoid; page-break-inside: avoid; } }
`

/** One self-contained page: no scripts, no outside resources, every value escaped. */
export function buildReportHtml(r: TradingReportData, trades: readonly ReportTrade[]): string {
  const m = r.metrics ?? ({} as TradingReportData['metrics'])
  const period = hasPeriod(r) ? ` · Period: ${escapeHtml(htmlDate(r.period_from))} → ${escapeHtml(htmlDate(r.period_to))}` : ''
  const cards = [
    card('Total Trades', m.total_trades),
    card('Win Rate', `${text(m.win_rate)}%`),
    card('Net P&L', m.net_pnl, toneClass(m.net_pnl)),
    card('Profit Factor', m.profit_factor),
    card('Winning Trades', m.winning_trades),
    card('Losing Trades', m.losing_trades),
    card('Avg Win', m.avg_win, 'pos'),
    card('Avg Loss', m.avg_loss, 'neg'),
    card('Biggest Win', m.biggest_win, 'pos'),
    card('Biggest Loss', m.biggest_loss, 'neg'),
    card('Total Volume', m.total_volume),
    card('Gross Profit / Loss', `${text(m.gross_profit)} / ${text(m.gross_loss)}`),
  ]
  const symbols = r.by_symbol ?? []
  const symbolRows = symbols.length
    ? symbols.map((s) => row([td(s.symbol_code || `#${s.symbol_id}`), td(s.trades), td(s.net_pnl, toneClass(s.net_pnl)), td(s.volume)])).join('')
    : emptyRow(4, 'No data')
  const tradeRows = trades.length
    ? trades.map((t) => row([
      td(t.id), td(t.symbol_code), td(t.side), td(t.qty), td(t.open_price), td(t.close_price),
      td(t.realized_pnl, toneClass(t.realized_pnl)), td(htmlDate(t.opened_at)), td(htmlDate(t.closed_at)),
    ])).join('')
    : emptyRow(9, 'No trades')
  return [
    '<!doctype html>',
    '<html lang="es">',
    '<head>',
    '<meta charset="utf-8">',
    `<title>Vavediv Trading Report — ${escapeHtml(reportDate(r))}</title>`,
    `<style>${STYLE}</style>`,
    '</head>',
    '<body>',
    '<h1>Trading Report</h1>',
    `<p class="subtitle">Generated ${escapeHtml(htmlDate(r.generated_at))}${period}</p>`,
    '<h2>Metrics</h2>',
    `<div class="cards">${cards.join('')}</div>`,
    '<h2>Breakdown by Symbol</h2>',
    `<table>${head(['Symbol', 'Trades', 'Net P&L', 'Volume'])}<tbody>${symbolRows}</tbody></table>`,
    `<h2>Trades (${trades.length})</h2>`,
    `<table>${head(['#', 'Symbol', 'Side', 'Qty', 'Open', 'Close', 'P&L', 'Opened', 'Closed'])}<tbody>${tradeRows}</tbody></table>`,
    '<footer>Vavediv — auto-generated report</footer>',
    '</body>',
    '</html>',
  ].join('\n')
}

export function exportCSV(report: TradingReportData, trades: readonly ReportTrade[]): Promise<SavedFile | null> {
  const csv = buildReportCsv(report, trades)
  return downloadBlob(new Blob([csv], { type: 'text/csv;charset=utf-8' }), reportFileName(report, 'csv'))
}

export function exportHTML(report: TradingReportData, trades: readonly ReportTrade[]): Promise<SavedFile | null> {
  const html = buildReportHtml(report, trades)
  return downloadBlob(new Blob([html], { type: 'text/html;charset=utf-8' }), reportFileName(report, 'html'))
}
