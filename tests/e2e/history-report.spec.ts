import { mkdtemp, readFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Download, Page } from 'playwright-core'
import { inWebKit, launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { PASSWORD, pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// A demo account of its own, so that its history holds exactly what is seeded here.
async function newDemoLogin(): Promise<string> {
  const res = await fetch(`${inject('serverUrl')}/app/accounts?demo=true`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-App-Variant': 'trader' },
    body: JSON.stringify({ first_name: 'Hist', last_name: 'Report', master_password: PASSWORD, investor_password: 'investor-1', group_id: 1 }),
  })
  const body = (await res.json()) as { data: { number: string } }
  expect(res.status).toBe(201)
  return body.data.number
}

const COMMA = 'EUR,USD'
const FORMULA = '=HYPERLINK("http://example.invalid","x")'
const SCRIPT = '<script>window.__ran = 1</script>'

// 120 closed positions, one every 3 hours back from 12 March 2025: the
// newest 66 close on 7 March or later. Odd tickets sell, every third loses.
function seededPositions() {
  const end = Date.UTC(2025, 2, 12, 21, 0)
  return Array.from({ length: 120 }, (_, i) => {
    const closed = end - i * 3 * 3600_000
    const loses = i % 3 === 0
    const side = i % 2
    const move = (loses ? -1 : 1) * (side === 0 ? 1 : -1) * 0.0012
    const special = i === 1 ? COMMA : i === 4 ? FORMULA : i === 8 ? SCRIPT : undefined
    return {
      symbol: i % 4 === 3 ? 'GBPUSD' : 'EURUSD',
      ...(special ? { symbol_code: special } : {}),
      side,
      qty: '0.10',
      open_price: '1.10000',
      close_price: (1.1 + move).toFixed(5),
      opened_at: new Date(closed - 3600_000).toISOString(),
      closed_at: new Date(closed).toISOString(),
    }
  })
}

let browser: Browser
let opened: PageWithErrors
let page: Page
let login = ''
const historyPages: number[] = []
const reportQueries: URLSearchParams[] = []
let eurusdId = 0
let inFilter = 0

beforeAll(async () => {
  login = await newDemoLogin()
  const trader = await traderApi(login)
  eurusdId = trader.symbolId('EURUSD')
  const positions = seededPositions()
  const made = await trader.api<{ created: number }>('POST', '/test-control/closed-positions', { account_id: trader.accountId, positions })
  expect(made.created).toBe(120)
  inFilter = positions.filter((p) => p.symbol === 'EURUSD' && p.closed_at >= '2025-03-07').length

  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    const url = new URL(r.url())
    if (url.pathname.endsWith('/positions/history')) historyPages.push(Number(url.searchParams.get('page')))
    if (url.pathname.endsWith('/positions/report')) reportQueries.push(url.searchParams)
  })
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

const history = () => page.getByTestId('history-widget')
const report = () => page.getByTestId('report-widget')
const count = () => history().getByTestId('history-count').textContent()

async function scrollHistoryToEnd() {
  await history().locator('.ag-body-viewport').evaluate((el) => {
    el.scrollTop = el.scrollHeight
    el.dispatchEvent(new Event('scroll'))
  })
}

async function download(button: string): Promise<{ file: Download; text: string }> {
  const [file] = await Promise.all([page.waitForEvent('download'), report().getByTestId(button).click()])
  return { file, text: await readFile((await file.path())!, 'utf8') }
}

describe('history and trading report against the local server', () => {
  it('pages through 120 closed positions: pages 1 to 3 are asked for, then no more', async () => {
    await pickDemoBroker(page)
    await signIn(page, login)
    await page.locator('footer').waitFor()
    await page.locator('footer').click({ position: { x: 400, y: 10 } })
    await page.keyboard.press('Control+h')
    await history().waitFor()
    await expect.poll(count, { timeout: 15_000 }).toBe('50 trades')
    await scrollHistoryToEnd()
    await expect.poll(count).toBe('100 trades')
    await scrollHistoryToEnd()
    await expect.poll(count).toBe('120 trades')
    // Each scroll to the end gets time to ask for a page it must not ask for.
    for (let i = 0; i < 3; i++) {
      await scrollHistoryToEnd()
      await page.waitForTimeout(200)
    }
    expect(historyPages).toEqual([1, 2, 3])
    expect(await history().getByTestId('total-count').textContent()).toBe('120')
  })

  it('"Generar reporte" opens the report with the history\'s symbol and start date', async () => {
    await history().getByTestId('history-filters-toggle').click()
    const panel = history().getByTestId('history-filter-panel')
    await panel.locator('[data-pselect-trigger]').first().click()
    await page.locator('[data-pselect-list]').getByRole('option', { name: 'EUR/USD', exact: true }).click()
    await panel.getByTestId('history-from').locator('[data-segment="day"]').click()
    await page.keyboard.type('07032025')
    await expect.poll(() => history().getByTestId('history-chip').allTextContents()).toEqual(['EURUSD×', ' Desde: 7 mar 2025×'])
    await expect.poll(count).toBe(`${Math.min(inFilter, 50)} trades`)

    await history().locator('.ag-center-cols-container .ag-row').first().click({ button: 'right' })
    await page.locator('[data-zarn-context-menu]').getByText('Generar reporte', { exact: true }).click()
    await report().waitFor()
    await expect.poll(() => reportQueries.some((q) => q.get('symbol_id') === String(eurusdId) && q.get('from_date') === '2025-03-07')).toBe(true)
    const totalTrades = report().getByTestId('report-headline').getByTestId('metric-card').filter({ hasText: 'Total Trades' })
    await expect.poll(() => totalTrades.locator('[data-metric-value]').textContent()).toBe(String(inFilter))
    expect(await report().getByTestId('report-period').locator('[data-segment="day"]').first().textContent()).toBe('07')
  })

  it('exports the CSV: header lines, a quoted comma, a negative profit as a number, a formula neutralised', async () => {
    const { file, text } = await download('report-export-csv')
    expect(file.suggestedFilename()).toMatch(/^zudoziz-uvezar-\d{4}-\d{2}-\d{2}\.csv$/)
    const lines = text.split('\n')
    expect(lines.slice(0, 3)).toEqual(['# Vavediv Trading Report', expect.stringMatching(/^# Generated: \d{4}-/), '# Period: 2025-03-07 → all'])
    expect(lines[3]).toBe(`# Total trades: ${inFilter}`)
    expect(lines.slice(4, 7).map((l) => l.split(':')[0])).toEqual(['# Win rate', '# Net P&L', '# Profit factor'])
    expect(lines[7]).toBe('')
    expect(lines[8]).toBe('id,symbol,side,qty,open_price,close_price,realized_pnl,commission,swap,opened_at,closed_at')
    expect(lines).toHaveLength(9 + inFilter)
    expect(text).toContain(',"EUR,USD",')
    expect(text).toContain(`,"'=HYPERLINK(""http://example.invalid"",""x"")",`)
    expect(lines.slice(9).some((l) => /^\d+,[^,]+,\w+,[\d.]+,[\d.]+,[\d.]+,-\d+(\.\d+)?,/.test(l))).toBe(true)
    await expect.poll(() => page.getByText('CSV listo').isVisible()).toBe(true)
    // The desktop saves into its download folder and the toast says where.
    if (inWebKit) await expect.poll(async () => page.getByText(`Guardado en ${await file.path()}`).count()).toBe(1)
  })

  it('exports a standalone HTML page that shows the metrics and keeps a "<script>" as text', async () => {
    const { file, text } = await download('report-export-html')
    expect(file.suggestedFilename()).toMatch(/^zudoziz-uvezar-\d{4}-\d{2}-\d{2}\.html$/)
    expect(text).not.toContain(SCRIPT)
    const standalone = await opened.context.newPage()
    const outside: string[] = []
    standalone.on('request', (r) => { if (!r.url().startsWith('file:')) outside.push(r.url()) })
    try {
      // Opened as a saved page would be, by its own name.
      const saved = path.join(await mkdtemp(path.join(tmpdir(), 'report-')), file.suggestedFilename())
      await file.saveAs(saved)
      await standalone.goto('file://' + saved)
      expect(await standalone.title()).toMatch(/^Vavediv Trading Report — \d{4}-\d{2}-\d{2}$/)
      const card = (label: string) => standalone.locator('.card', { has: standalone.locator('.label', { hasText: new RegExp(`^${label}$`) }) }).locator('.value')
      expect(await card('Total Trades').textContent()).toBe(String(inFilter))
      expect(await standalone.locator('.card').count()).toBe(12)
      expect(await standalone.getByRole('heading', { name: `Trades (${inFilter})` }).isVisible()).toBe(true)
      expect(await standalone.locator('td', { hasText: SCRIPT }).count()).toBeGreaterThan(0)
      expect(await standalone.evaluate(() => (window as any).__ran)).toBeUndefined()
      expect(outside).toEqual([])
    } finally {
      await standalone.close()
    }
    await expect.poll(() => page.getByText('HTML listo').isVisible()).toBe(true)
    expect(opened.errors).toEqual([])
  })
})

describe('the history beside the positions grid', () => {
  let own: PageWithErrors
  let p: Page
  let trader: Awaited<ReturnType<typeof traderApi>>
  let ownLogin = ''
  const tab = (title: string) => p.locator('[data-panel-id="bottom-right"] .tab-bar .tab', { hasText: title })
  const hist = () => p.getByTestId('history-widget')
  const histRow = (id: number) => hist().locator('.ag-center-cols-container .ag-row').filter({ has: p.locator('[col-id="ticket_display"]', { hasText: new RegExp(`^#${id}$`) }) })

  beforeAll(async () => {
    ownLogin = await newDemoLogin()
    trader = await traderApi(ownLogin)
    const made = await trader.api<{ created: number }>('POST', '/test-control/closed-positions', {
      account_id: trader.accountId,
      positions: [{ symbol: 'EURUSD', side: 0, qty: '0.10', open_price: '1.10000', close_price: '1.10120', opened_at: '2025-03-10T09:00:00Z', closed_at: '2025-03-10T10:00:00Z' }],
    })
    expect(made.created).toBe(1)
    own = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
    p = own.page
  })
  afterAll(async () => {
    await own?.context.close()
  })

  it('shows a position closed from the positions grid at once, a USDJPY deal in 3 decimals in the grid and its CSV', async () => {
    await pickDemoBroker(p)
    await signIn(p, ownLogin)
    await p.locator('footer').waitFor()
    // The history has loaded once before the close.
    await tab('historical').click()
    await expect.poll(() => hist().getByTestId('history-count').textContent(), { timeout: 15_000 }).toBe('1 trades')

    const order = await trader.api<{ position_id: number }>('POST', '/orders', {
      account_id: trader.accountId, symbol_id: trader.symbolId('USDJPY'), side: 0, type: 0, tif: 0, qty: '0.10',
      limit_price: null, stop_price: null, stop_loss: null, take_profit: null,
    })
    const id = order.position_id
    await tab('Positions').click()
    const close = p.locator(`[data-testid="positions-widget"] .ag-pinned-right-cols-container .ag-row[row-id="${id}"] [data-testid="close-position"]`)
    await close.click()
    await expect.poll(() => p.getByText(`Position #${id} closed successfully`).count()).toBeGreaterThan(0)

    // No sign-in, sort or filter change: the history follows by itself.
    await tab('historical').click()
    await expect.poll(() => histRow(id).count()).toBe(1)
    expect(await hist().getByTestId('history-count').textContent()).toBe('2 trades')
    const closed = (await trader.api<{ positions: { id: number; avg_price: string; exit_avg: string }[] }>('GET', `/positions/history?account_id=${trader.accountId}`)).positions.find((r) => r.id === id)!
    const entry = Number(closed.avg_price).toFixed(3)
    const exit = Number(closed.exit_avg).toFixed(3)
    expect(await histRow(id).locator('[col-id="entry_avg"]').textContent()).toBe(entry)
    expect(await histRow(id).locator('[col-id="exit_avg"]').textContent()).toBe(exit)
    // A EURUSD deal keeps its 5.
    expect(await hist().locator('.ag-center-cols-container .ag-row [col-id="entry_avg"]', { hasText: /^1\.10000$/ }).count()).toBe(1)

    await histRow(id).locator('[col-id="symbol_code"]').click({ button: 'right' })
    const menu = p.locator('[data-zarn-context-menu]')
    await menu.getByRole('menuitem', { name: 'Export' }).hover()
    const [file] = await Promise.all([p.waitForEvent('download'), menu.getByRole('menuitem', { name: 'CSV', exact: true }).click()])
    const csv = await readFile((await file.path())!, 'utf8')
    if (inWebKit) await expect.poll(async () => p.getByText(`Guardado en ${await file.path()}`).count()).toBe(1)
    const line = csv.split('\n').find((l) => l.includes(`#${id}`))!
    // The grid quotes every field.
    expect(line).toContain(`,"${entry}","${exit}",`)
    expect(csv.split('\n').find((l) => l.includes('EURUSD'))).toContain(',"1.10000","1.10120",')
    expect(own.errors).toEqual([])
  })
})
