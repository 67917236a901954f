import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'
import { recordBusEvents } from './support/bus'

// A trader of its own, so the other specs' positions never show here.
const LOGIN = '10002'

let browser: Browser
let opened: PageWithErrors
let page: Page
let trader: Awaited<ReturnType<typeof traderApi>>
let api: typeof trader.api
let accountId = 0
let eurusdId = 0

// A filled market order; its position's id is the ticket the grid shows (the
// order's own id differs once any other order exists on the server).
const buy = (qty = '0.10') =>
  api<{ id: number; position_id: number }>('POST', '/orders', {
    account_id: accountId, symbol_id: eurusdId, side: 0, type: 0, tif: 0, qty,
    limit_price: null, stop_price: null, stop_loss: null, take_profit: null,
  })
const openIds = async () => (await api<{ positions: { id: number }[] }>('GET', `/positions?account_id=${accountId}&open_only=true`)).positions.map((p) => p.id)

// Records the sounds the page plays, without audio output.
function recordSounds() {
  const w = window as any
  w.__played = [] as string[]
  const sources = new Map<string, string>()
  const blob = Response.prototype.blob
  Response.prototype.blob = async function (this: Response) {
    const b = await blob.call(this)
    ;(b as any).__from = this.url
    return b
  }
  const make = URL.createObjectURL
  URL.createObjectURL = (o: Blob | MediaSource) => {
    const u = make(o)
    if ((o as any).__from) sources.set(u, (o as any).__from)
    return u
  }
  HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    w.__played.push(new URL(sources.get(this.src) ?? this.src).pathname)
    return Promise.resolve()
  }
}

const played = () => page.evaluate(() => (window as any).__played as string[])
const events = (type: string) => page.evaluate((t) => ((window as any).__events as any[]).filter((e) => e.type === t).map((e) => e.data), type)
const widget = () => page.locator('[data-testid="positions-widget"]')
const row = (id: number) => widget().locator('.ag-center-cols-container .ag-row').filter({ has: page.locator(`[col-id="ticket"]`, { hasText: new RegExp(`^${id}$`) }) })
// Profit and its close button stay in view at the right edge, in the grid's pinned part.
const profitOf = (id: number) => widget().locator(`.ag-pinned-right-cols-container .ag-row[row-id="${id}"]`)
const rowCount = () => widget().locator('.ag-center-cols-container .ag-row').count()

async function contextMenu(id: number, item: string) {
  await row(id).locator('[col-id="symbol"]').click({ button: 'right' })
  await page.locator('[data-zarn-context-menu]').getByText(item, { exact: true }).click()
}

beforeAll(async () => {
  trader = await traderApi(LOGIN)
  api = trader.api
  accountId = trader.accountId
  eurusdId = trader.symbolId('EURUSD')
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  await opened.context.addInitScript(recordSounds)
  await opened.context.addInitScript(recordBusEvents)
  await page.reload()
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the positions widget against the local server', () => {
  let first = 0

  it('shows a market order as a row whose profit follows the P&L snapshots, prices with the symbol\'s digits', async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await widget().waitFor()
    await expect.poll(() => widget().textContent(), { timeout: 15_000 }).toContain('No open positions')
    await expect.poll(() => page.locator('[data-testid="account-bar"]').count()).toBe(1)

    first = (await buy()).position_id
    await expect.poll(() => row(first).count(), { timeout: 15_000 }).toBe(1)
    await expect.poll(() => played()).toContain('/assets/sound/success.mp3')
    expect(await row(first).locator('[data-testid="current-price"]').textContent()).toMatch(/^\d\.\d{5}$/)
    expect(await row(first).locator('[col-id="price"]').textContent()).toMatch(/\d\.\d{5}/)

    // Move the market both ways: the row's profit must follow.
    const profit = () => profitOf(first).locator('[data-testid="cell-profit"]').textContent()
    const seen = new Set<string>([(await profit())!])
    for (const bid of [1.2, 0.9]) {
      await api('POST', '/test-control/tick', { symbol: 'EURUSD', bid, ask: bid + 0.0001 })
      await expect.poll(async () => seen.has((await profit())!), { timeout: 10_000 }).toBe(false)
      seen.add((await profit())!)
    }
    expect(seen.size).toBeGreaterThanOrEqual(3)
    expect(await page.locator('[data-testid="bar-open"]').textContent()).toBe('1')
  })

  it('shows "Disconnected" while the socket is down, and follows the P&L again once it is back', async () => {
    await api('POST', '/test-control/drop-sockets', {})
    const banner = widget().getByText('Waiting for WebSocket connection...')
    await banner.waitFor({ timeout: 5_000 })
    expect(await widget().getByText('Disconnected', { exact: true }).isVisible()).toBe(true)
    await banner.waitFor({ state: 'hidden', timeout: 15_000 })
    const profit = () => profitOf(first).locator('[data-testid="cell-profit"]').textContent()
    const before = await profit()
    await api('POST', '/test-control/tick', { symbol: 'EURUSD', bid: 1.05, ask: 1.0501 })
    await expect.poll(profit, { timeout: 10_000 }).not.toBe(before)
  })

  it('"Editar SL/TP" sends the partial update and the push raises position:sl-tp-updated once', async () => {
    await contextMenu(first, 'Editar SL/TP')
    const dialog = page.locator('[data-testid="sltp-dialog"]')
    await dialog.waitFor()
    expect(await dialog.textContent()).toContain(`· #${first}`)
    expect(await dialog.textContent()).toContain('sin setear')
    await dialog.locator('input[name="stop_loss"]').fill('0.5')
    const sent = page.waitForRequest((r) => r.method() === 'PATCH' && r.url().includes(`/positions/${first}/sltp`))
    await dialog.getByRole('button', { name: 'Actualizar' }).click()
    expect((await sent).postDataJSON()).toEqual({ stop_loss: '0.5' })
    await dialog.waitFor({ state: 'hidden' })
    await expect.poll(() => row(first).locator('[data-testid="cell-sl"]').textContent()).toBe('0.50000')

    // The widget announces its own change; the live store raises the server's push once,
    // however many updates of the same position follow.
    await expect.poll(async () => (await events('position:sl-tp-updated')).filter((e) => 'trailingStopEnabled' in e).length, { timeout: 10_000 }).toBe(1)
    const profit = () => profitOf(first).locator('[data-testid="cell-profit"]').textContent()
    const before = await profit()
    await api('POST', '/test-control/tick', { symbol: 'EURUSD', bid: 1.1, ask: 1.1001 })
    // Updates of the position after the tick have reached the page.
    await expect.poll(profit).not.toBe(before)
    const fromPush = (await events('position:sl-tp-updated')).filter((e) => 'trailingStopEnabled' in e)
    expect(fromPush).toEqual([{ positionId: first, stopLoss: expect.anything(), trailingStopEnabled: false }])
    expect(Number(fromPush[0].stopLoss)).toBe(0.5)
    expect((await events('position:sl-tp-updated')).filter((e) => !('trailingStopEnabled' in e))).toEqual([{ positionId: first, stopLoss: '0.5' }])
  })

  it('"Trailing Stop" turns the trailing stop on with the default 20 pips', async () => {
    await contextMenu(first, 'Trailing Stop')
    const dialog = page.locator('[data-testid="trailing-dialog"]')
    await dialog.waitFor()
    expect(await dialog.textContent()).toContain('Trailing Stop · EURUSD')
    await dialog.getByRole('switch').click()
    expect(await dialog.locator('input[name="distance"]').inputValue()).toBe('20')
    const sent = page.waitForRequest((r) => r.method() === 'PUT' && r.url().includes(`/positions/${first}/trailing-stop`))
    await dialog.getByRole('button', { name: 'Guardar' }).click()
    expect((await sent).postDataJSON()).toEqual({ enabled: true, distance: '20', distance_type: 'pips' })
    await dialog.waitFor({ state: 'hidden' })
    await expect.poll(() => row(first).getByText('TS', { exact: true }).count(), { timeout: 10_000 }).toBe(1)
    expect(await row(first).textContent()).toContain('(20p)')
    expect(await page.getByText('Trailing Activado').count()).toBeGreaterThan(0)
  })

  it('closes one position from its row and the rest with "Cerrar todas", with the sounds', async () => {
    const before = (await played()).length
    await profitOf(first).locator('[data-testid="close-position"]').click()
    await expect.poll(() => row(first).count()).toBe(0)
    await expect.poll(async () => (await played()).length).toBe(before + 1)
    expect((await played()).at(-1)).toMatch(/^\/assets\/sound\/(success\.mp3|error\.wav)$/)
    expect(await events('position:closed')).toContainEqual({ positionId: first })

    const a = (await buy()).position_id
    await buy('0.20')
    await expect.poll(() => rowCount(), { timeout: 15_000 }).toBe(2)
    const mid = (await played()).length
    await contextMenu(a, 'Cerrar todas')
    await expect.poll(() => page.getByText('Cerrando 2 todas las posiciones…').count()).toBeGreaterThan(0)
    await expect.poll(() => rowCount(), { timeout: 15_000 }).toBe(0)
    expect(await openIds()).toEqual([])
    await expect.poll(async () => (await played()).length).toBe(mid + 2)
    expect(await widget().textContent()).toContain('No open positions')
    expect(opened.errors.filter((e) => !/favicon|ERR_|status of 4\d\d/.test(e))).toEqual([])
  })

  it('shows a USDJPY position\'s profit and the account\'s margin in dollars, as the server converts them', async () => {
    const amount = (text: string | null) => Number((text ?? '').replace(/[^\d.-]/g, ''))
    const margin = () => page.locator('[data-testid="account-bar"] span', { hasText: /^Margin:/ }).locator('b').textContent()
    await api('POST', '/test-control/feed', { paused: true })
    let id = 0
    try {
      await api('POST', '/test-control/tick', { symbol: 'USDJPY', bid: 150, ask: 150.01 })
      id = (await api<{ position_id: number }>('POST', '/orders', {
        account_id: accountId, symbol_id: trader.symbolId('USDJPY'), side: 0, type: 0, tif: 0, qty: '0.20',
      })).position_id
      await expect.poll(() => row(id).count(), { timeout: 15_000 }).toBe(1)
      await api('POST', '/test-control/tick', { symbol: 'USDJPY', bid: 151, ask: 151.01 })

      // Bought at 150.01 and marked at 151: 0.99 yen on 20000 dollars is 19800 yen, about 131 dollars.
      const server = await api<{ unrealized_pnl: number }>('GET', `/positions/${id}`)
      expect(server.unrealized_pnl).toBeCloseTo(19800 / 151.005, 2)
      const profit = () => profitOf(id).locator('[data-testid="cell-profit"]').textContent()
      await expect.poll(async () => amount(await profit()), { timeout: 10_000 }).toBe(server.unrealized_pnl)
      const { leverage } = await api<{ leverage: number }>('GET', `/accounts/${accountId}`)
      const status = await api<{ margin: number }>('GET', '/accounts/status')
      expect(status.margin).toBeCloseTo(20000 * 150.01 / leverage / 151.005, 2)
      await expect.poll(async () => amount(await margin()), { timeout: 10_000 }).toBe(status.margin)
      await expect.poll(async () => amount(await page.locator('[data-testid="bar-pnl"]').textContent())).toBe(server.unrealized_pnl)
    } finally {
      if (id) await api('POST', `/positions/${id}/close`, {}).catch(() => {})
      await api('POST', '/test-control/feed', { paused: false })
    }
    await expect.poll(() => rowCount(), { timeout: 15_000 }).toBe(0)
  })
})
