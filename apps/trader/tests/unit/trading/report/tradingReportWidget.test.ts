import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { AlertsToast, bus, type HttpRequest } from '@/core'
import { setDownloadWatcher, toastList } from '@/kit'
import { TradingReportWidget, type TradingReportData } from '@/trading/report'
import { closeMarketWindow, freshMarketWindow } from '../support/marketWindow'

const SLOW = 30_000
const WAIT = { timeout: 15_000 }

const REPORT: TradingReportData = {
  generated_at: '2025-03-07T10:15:00Z',
  period_from: null,
  period_to: null,
  metrics: {
    total_trades: 4, winning_trades: 2, losing_trades: 1, breakeven_trades: 1, win_rate: 50, net_pnl: '1234.5',
    profit_factor: 2.47, avg_win: '20', avg_loss: '-15', biggest_win: '25', biggest_loss: '-15', total_volume: 1.2,
    gross_profit: '40', gross_loss: '-15',
  },
  equity_curve: [{ time: 1741338000, value: '25.00' }, { time: 1741341600, value: '-3.00' }],
  by_symbol: [{ symbol_id: 1, symbol_code: 'EURUSD', trades: 4, net_pnl: 25, volume: 1.2 }],
}
const EMPTY: TradingReportData = { ...REPORT, metrics: { ...REPORT.metrics, total_trades: 0 }, equity_curve: [], by_symbol: [] }

let w: VueWrapper | null = null
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
  toastList.value = []
  closeMarketWindow()
})

type Answer = (req: HttpRequest) => unknown
function open(report: Answer, trades: Answer = () => ({ data: [] })) {
  const net = freshMarketWindow((req) => (req.url === '/positions/report' ? report(req) : req.url === '/positions/report/trades' ? trades(req) : { data: [] }))
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:x')
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {})
  w = mount(TradingReportWidget, { attachTo: document.body, global: { plugins: [AlertsToast] } })
  const asked = (url: string) => net.requests.filter((r) => r.url === url).map((r) => r.params)
  return { asked }
}

const text = () => document.body.textContent ?? ''
const testId = (id: string) => document.body.querySelector(`[data-testid="${id}"]`) as HTMLButtonElement
const cards = (id: string) =>
  [...document.body.querySelectorAll(`[data-testid="${id}"] [data-testid="metric-card"]`)].map((c) => [
    c.querySelector('[data-metric-label]')!.textContent,
    c.querySelector('[data-metric-value]')!.textContent,
  ])

describe('the trading report widget', () => {
  it('loads the report on open and shows its cards, with exports enabled', async () => {
    const { asked } = open(() => ({ data: REPORT }))
    await vi.waitFor(() => expect(cards('report-headline')).toHaveLength(4), WAIT)
    expect(asked('/positions/report')).toEqual([{}])
    expect(cards('report-headline')).toEqual([['Net P&L', '1,234.50'], ['Win Rate', '50%'], ['Profit Factor', '2.47'], ['Total Trades', '4']])
    expect(cards('report-details')).toEqual([
      ['Winning', '2'], ['Losing', '1'], ['Avg Win', '20.00'], ['Avg Loss', '-15.00'], ['Biggest Win', '25.00'],
      ['Biggest Loss', '-15.00'], ['Volume', '1.2'], ['Gross P / L', '40.00 / -15.00'],
    ])
    expect(testId('report-equity').textContent).toContain('-3.00')
    expect(testId('report-export-csv').disabled).toBe(false)
    expect(testId('report-clear').disabled).toBe(true)
  }, SLOW)

  it('takes the filters of "report:open" and loads the report for them', async () => {
    const { asked } = open(() => ({ data: REPORT }))
    await vi.waitFor(() => expect(asked('/positions/report')).toHaveLength(1), WAIT)
    bus.emit('report:open', { symbol_id: 3, from_date: { year: 2025, month: 3, day: 7 }, to_date: '2025-03-09' })
    await flushPromises()
    expect(asked('/positions/report')).toEqual([{}, { symbol_id: 3, from_date: '2025-03-07', to_date: '2025-03-09' }])
    // The same filters again still reload once.
    bus.emit('report:open', { symbol_id: 3, from_date: '2025-03-07', to_date: new Date(2025, 2, 9) })
    await flushPromises()
    expect(asked('/positions/report')).toHaveLength(3)

    testId('report-clear').click()
    await flushPromises()
    expect(asked('/positions/report').at(-1)).toEqual({})
    expect(testId('report-clear').disabled).toBe(true)
  }, SLOW)

  it.each([
    ['no trades', () => ({ data: EMPTY }), 'No hay trades cerrados en el período seleccionado.'],
    ['a failure with its message', () => new Error('Request failed with status code 500'), 'Request failed with status code 500'],
    ['a failure without message', () => new Error(''), 'Failed to load report'],
  ])('shows %s in place of the body, exports disabled', async (_, answer, shown) => {
    open(answer)
    await vi.waitFor(() => expect(text()).toContain(shown), WAIT)
    expect(testId('report-export-csv').disabled).toBe(true)
    expect(testId('report-export-html').disabled).toBe(true)
  }, SLOW)

  it('exports the trades of the current filters and says how many; a failure leaves the report as it was', async () => {
    let fail = false
    const { asked } = open(() => ({ data: REPORT }), () => (fail ? new Error('') : { data: [{ id: 1 }, { id: 2 }] }))
    await vi.waitFor(() => expect(testId('report-export-csv').disabled).toBe(false), WAIT)
    testId('report-export-csv').click()
    await flushPromises()
    expect(asked('/positions/report/trades')).toEqual([{}])
    expect(toastList.value[0]).toMatchObject({ title: 'CSV listo', description: 'Exportadas 2 operaciones', variant: 'success' })

    testId('report-export-html').click()
    await flushPromises()
    expect(toastList.value[0]).toMatchObject({ title: 'HTML listo', description: 'Reporte con 2 operaciones' })

    fail = true
    testId('report-export-html').click()
    await flushPromises()
    expect(toastList.value[0]).toMatchObject({ title: 'Error exportando', description: 'No se pudo generar el HTML', variant: 'danger' })
    expect(cards('report-headline')).toHaveLength(4)
    expect(testId('report-export-html').disabled).toBe(false)
  }, SLOW)

  it('says where the desktop saved the file and opens its folder from the toast; a file it could not save is an error', async () => {
    const opened: string[] = []
    let failing = false
    setDownloadWatcher(async (name, start) => {
      start()
      if (failing) throw new Error('No space left on device')
      return { path: `/home/ana/Descargas/${name}`, openFolder: () => opened.push(name) }
    })
    try {
      open(() => ({ data: REPORT }), () => ({ data: [{ id: 1 }] }))
      await vi.waitFor(() => expect(testId('report-export-csv').disabled).toBe(false), WAIT)
      testId('report-export-csv').click()
      await flushPromises()
      expect(toastList.value[0]).toMatchObject({
        title: 'CSV listo',
        description: 'Exportadas 1 operaciones · Guardado en /home/ana/Descargas/zudoziz-uvezar-2025-03-07.csv',
        action: { label: 'Abrir carpeta' },
      })
      ;(toastList.value[0]!.action as { onClick: () => void }).onClick()
      expect(opened).toEqual(['zudoziz-uvezar-2025-03-07.csv'])

      failing = true
      testId('report-export-html').click()
      await flushPromises()
      expect(toastList.value[0]).toMatchObject({ title: 'Error exportando', description: 'No space left on device', variant: 'danger' })
    } finally {
      setDownloadWatcher(null)
    }
  }, SLOW)
})
