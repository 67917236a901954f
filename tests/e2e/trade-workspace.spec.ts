import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// The product's trade workspace (the default layout's Trade tab) against the local server.
const LOGIN = '10002'
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let accountId = 0

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const badge = () => chart().getByTestId('chart-badge').textContent()
const ticket = (id: string) => trade().getByTestId('order-ticket').getByTestId(id)
const positionRows = () => page.locator('[data-testid="positions-widget"] .ag-center-cols-container .ag-row')
const orderRequest = () => page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/app/orders')
const sentBody = (r: Request) => r.postDataJSON() as Record<string, unknown>

interface ServerOrder { client_order_id: string | null; fill_price: number | null; position_id: number | null }

async function filled(clientId: string): Promise<ServerOrder> {
  let found: ServerOrder | undefined
  await expect.poll(async () => {
    const list = await api<{ items?: ServerOrder[] } | ServerOrder[]>('GET', `/orders?account_id=${accountId}`)
    found = (Array.isArray(list) ? list : list.items ?? []).find((o) => o.client_order_id === clientId)
    return found?.fill_price ?? null
  }).not.toBeNull()
  return found!
}

beforeAll(async () => {
  const trader = await traderApi(LOGIN)
  api = trader.api
  accountId = trader.accountId
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the trade workspace in the product', () => {
  it('shows a live candlestick chart of the first favourite after sign-in', async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await trade().waitFor()
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    expect(await badge()).toBe('EURUSD · 1m')
    expect(await chart().locator('canvas').count()).toBeGreaterThan(0)
    expect(await trade().getByTestId('trade-side-pane').count()).toBe(0)
  })

  it('opens the ticket from "New Order"; a market BUY fills at the ask it shows and shows in the positions', async () => {
    await api('POST', '/test-control/feed', { paused: true })
    await api('POST', '/test-control/tick', { symbol: 'EURUSD', bid: 1.1, ask: 1.1002 })
    await trade().getByTestId('toolbar-new-order').click()
    await trade().getByTestId('trade-side-pane').getByTestId('order-ticket').waitFor()
    expect(await ticket('symbol-code').textContent()).toBe('EURUSD')
    await expect.poll(() => ticket('ask-box').textContent()).toContain('1.10020')
    const before = await positionRows().count()

    const sent = orderRequest()
    await ticket('ticket-buy').click()
    const body = sentBody(await sent)
    expect(body).toMatchObject({ account_id: accountId, side: 0, type: 0 })
    const order = await filled(body.client_order_id as string)
    expect(order.fill_price).toBe(1.1002)
    await expect.poll(() => positionRows().count()).toBe(before + 1)
    expect(await page.locator('[data-testid="positions-widget"]').textContent()).toContain(String(order.position_id))
  })

  it('sells at the bid of the chart\'s one-click panel', async () => {
    await trade().getByTestId('toolbar-one-click').click()
    const panel = chart().getByTestId('one-click-panel')
    await panel.waitFor()
    await expect.poll(() => panel.getByTestId('one-click-bid').textContent()).toBe('1.10000')
    const sent = orderRequest()
    await panel.getByTestId('one-click-sell').click()
    const body = sentBody(await sent)
    expect(body).toMatchObject({ side: 1, type: 0, comment: '1-Click SELL' })
    expect((await filled(body.client_order_id as string)).fill_price).toBe(1.1)
    await api('POST', '/test-control/feed', { paused: false })
  })

  it('opens a symbol double-clicked in the symbol book on the trade chart', async () => {
    const row = page.locator('[data-panel-id="left"] [data-testid="symbol-row"][data-code="GBPUSD"]')
    await row.dblclick()
    await expect.poll(badge).toBe('GBPUSD · 1m')
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
  })

  it('logs no console errors', () => {
    expect(opened.errors).toEqual([])
  })
})
