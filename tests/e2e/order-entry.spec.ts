import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// The order ticket of the trade workspace's side pane and its chart's one-click
// panel in the product, against the local server.
let browser: Browser
let opened: PageWithErrors
let page: Page
let token = ''
let accountId = 0
const sounds: string[] = []

const server = inject('serverUrl')
const SYMBOL = 'EURUSD'

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${server}/test-control${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  expect(res.status, `${path} answered`).toBe(200)
}

async function serverGet<T>(path: string): Promise<T> {
  const res = await fetch(`${server}/app${path}`, { headers: { Authorization: `Bearer ${token}` } })
  expect(res.status).toBe(200)
  const body = (await res.json()) as { data?: unknown }
  const data = (body.data ?? body) as { items?: unknown; positions?: unknown }
  return (Array.isArray(data) ? data : (data.items ?? data.positions ?? data)) as T
}

interface ServerOrder { client_order_id: string | null; status_name: string; fill_price: number | null; position_id: number | null; type: number }
interface ServerPosition { id: number; qty: number; avg_price: number; symbol_code: string; side: number }

const orderRequest = () =>
  page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/app/orders')
const sentBody = (r: Request) => r.postDataJSON() as Record<string, unknown>
const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const ticket = (id: string) => trade().getByTestId('order-ticket').getByTestId(id)

async function orderByClientId(id: string): Promise<ServerOrder> {
  let found: ServerOrder | undefined
  await expect
    .poll(async () => {
      found = (await serverGet<ServerOrder[]>('/orders')).find((o) => o.client_order_id === id)
      return found?.status_name
    })
    .toBeTruthy()
  return found!
}

async function setStepper(testId: string, text: string): Promise<void> {
  const input = ticket(testId).locator('input')
  await input.fill(text)
  await input.press('Tab')
}

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname
    if (path.startsWith('/assets/sound/')) sounds.push(path)
  })
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('order ticket', () => {
  it('opens from "New Order" on the selected chart with volume 0.01 and its effective prices', async () => {
    await pickDemoBroker(page)
    const answered = page.waitForResponse((r) => r.url().endsWith('/app/auth/login'))
    await signIn(page)
    const login = (await (await answered).json()) as { data: { token: string; account: { id: number } } }
    token = login.data.token
    accountId = login.data.account.id
    // Sign-in builds the workspace and loads the first snapshot, which a loaded machine is slow at.
    await chart().getByTestId('chart-badge').waitFor({ timeout: 45_000 })
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    // Prices stand still so that what the screen shows is what the server fills at.
    await control('/feed', { paused: true })
    await control('/tick', { symbol: SYMBOL, bid: 1.1, ask: 1.1002 })

    await trade().getByTestId('toolbar-new-order').click()
    await trade().getByTestId('order-ticket').waitFor()
    expect(await ticket('ticket-volume').locator('input').inputValue()).toBe('0.01')
    await expect.poll(() => ticket('ticket-buy').isEnabled()).toBe(true)
    expect(await ticket('symbol-code').textContent()).toBe(SYMBOL)
    expect(await ticket('chart-badge').textContent()).toBe(` Chart #${Number(await chart().getAttribute('data-chart-id')) + 1}`)
    expect(await ticket('bid-box').textContent()).toMatch(/Bid\s*\d\.\d{5}/)
  })

  it('sends a market BUY of 0.10 that the server fills into a position', async () => {
    await setStepper('ticket-volume', '0.10')
    const ask = Number((await ticket('ask-box').textContent())!.replace('Ask', '').trim())
    const sent = orderRequest()
    await ticket('ticket-buy').click()
    const body = sentBody(await sent)
    // The volume was edited, so it travels as the number the stepper holds.
    expect(body).toMatchObject({ account_id: accountId, side: 0, type: 0, tif: 0, qty: 0.1, limit_price: null, stop_price: null })
    expect(body.client_order_id).toMatch(/^order-\d{13}-[0-9a-z]{1,9}$/)

    const order = await orderByClientId(body.client_order_id as string)
    expect(order.fill_price).toBe(ask)
    const positions = await serverGet<ServerPosition[]>(`/positions?account_id=${accountId}&open_only=true`)
    expect(positions.find((p) => p.id === order.position_id)).toMatchObject({ symbol_code: SYMBOL, side: 0, qty: 0.1, avg_price: ask })
    // The live trading store greets the opened position with the success sound.
    await expect.poll(() => sounds).toContain('/assets/sound/success.mp3')
  })

  it('accepts a limit BUY below the ask and refuses one above it with the server message as a toast', async () => {
    await trade().getByTestId('order-type-selector').getByRole('button', { name: 'Limit', exact: true }).click()
    expect(await ticket('ticket-buy').textContent()).toContain('BUY LIMIT')
    const ask = Number((await ticket('ask-box').textContent())!.replace('Ask', '').trim())

    await setStepper('ticket-limit-price', (ask - 0.002).toFixed(5))
    let sent = orderRequest()
    await ticket('ticket-buy').click()
    let body = sentBody(await sent)
    expect(body).toMatchObject({ side: 0, type: 1, limit_price: Number((ask - 0.002).toFixed(5)), stop_price: null })
    expect((await orderByClientId(body.client_order_id as string)).status_name).not.toMatch(/reject/i)

    await setStepper('ticket-limit-price', (ask + 0.002).toFixed(5))
    sent = orderRequest()
    const answered = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/app/orders')
    await ticket('ticket-buy').click()
    body = sentBody(await sent)
    expect(body.limit_price).toBe(Number((ask + 0.002).toFixed(5)))
    const refusal = await answered
    expect(refusal.status()).toBeGreaterThanOrEqual(400)
    const message = ((await refusal.json()) as { message: string }).message
    expect(message).toMatch(/^A BUY LIMIT must be below the ask \(1\.\d+\)$/)
    await page.getByText(message, { exact: true }).first().waitFor()
    await expect.poll(() => sounds).toContain('/assets/sound/error.wav')
  })
})

describe('one-click panel', () => {
  const panel = () => chart().getByTestId('one-click-panel')

  it('starts 12 px inside the chart and drags only within it', async () => {
    await trade().getByTestId('toolbar-one-click').click()
    await panel().waitFor()
    const area = (await chart().boundingBox())!
    let box = (await panel().boundingBox())!
    expect(Math.round(box.x - area.x)).toBe(12)
    expect(Math.round(box.y - area.y)).toBe(12)

    const grip = (await panel().getByTestId('one-click-grip').boundingBox())!
    const from = { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 }
    await page.mouse.move(from.x, from.y)
    await page.mouse.down()
    for (let i = 1; i <= 5; i++) await page.mouse.move(from.x + i * 400, from.y + i * 300)
    await page.mouse.up()
    box = (await panel().boundingBox())!
    expect(Math.round(box.x + box.width)).toBe(Math.round(area.x + area.width))
    expect(Math.round(box.y + box.height)).toBe(Math.round(area.y + area.height))

    const grip2 = (await panel().getByTestId('one-click-grip').boundingBox())!
    await page.mouse.move(grip2.x + 5, grip2.y + 2)
    await page.mouse.down()
    for (let i = 1; i <= 5; i++) await page.mouse.move(grip2.x - i * 400, grip2.y - i * 300)
    await page.mouse.up()
    box = (await panel().boundingBox())!
    expect(Math.round(box.x)).toBe(Math.round(area.x))
    expect(Math.round(box.y)).toBe(Math.round(area.y))
  })

  it('buys and sells at the prices it shows', async () => {
    await panel().getByRole('button', { name: '0.1', exact: true }).click()
    for (const side of ['buy', 'sell'] as const) {
      const shown = Number(await panel().getByTestId(side === 'buy' ? 'one-click-ask' : 'one-click-bid').textContent())
      const sent = orderRequest()
      await panel().getByTestId(`one-click-${side}`).click()
      const body = sentBody(await sent)
      expect(body).toMatchObject({
        side: side === 'buy' ? 0 : 1, type: 0, qty: '0.1', stop_loss: null, take_profit: null,
        comment: side === 'buy' ? '1-Click BUY' : '1-Click SELL',
      })
      expect((await orderByClientId(body.client_order_id as string)).fill_price).toBe(shown)
      // the panel stays busy for half a second after each order
      await expect.poll(() => panel().getByTestId(`one-click-${side}`).isEnabled()).toBe(true)
    }
  })
})

it('logs no console errors other than the refused order', () => {
  expect(opened.errors.filter((e) => !e.includes('Failed to open trade') && !e.includes('422'))).toEqual([])
})
