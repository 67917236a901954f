import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, BrowserContext, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// A bot of the library run from the chart toolbar's bot picker on the
// development chart page, with the real manager, adapters and workers, against
// the local server.
const LOGIN = '10002'
const BOT_ID = 'bot_1_orders'
const BODY = `  async onInit(ctx) {
    ctx.chart.drawLine({ id: 'l1', price: 1.2345, label: 'bot line' })
    for (let i = 0; i < 11; i++) {
      try {
        const r = await ctx.order.send({ symbol: 'EURUSD', side: 'buy', type: 'market', volume: 0.01 })
        ctx.log.info('sent ' + r.orderId)
      } catch (e) {
        ctx.log.info('refused ' + e.message)
      }
    }
  },`

let browser: Browser
let opened: PageWithErrors
let context: BrowserContext
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let accountId = 0
const sent: Request[] = []

const orderPosts = () => sent.filter((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/app/orders')
const openCount = async () =>
  (await api<{ positions: unknown[] }>('GET', `/positions?account_id=${accountId}&open_only=true`)).positions.length
const logs = (p: Page) =>
  p.evaluate((id) => {
    const s = JSON.parse(localStorage.getItem('bots') ?? '{}') as { logs?: Record<string, { message: string }[]> }
    return (s.logs?.[id] ?? []).map((l) => l.message)
  }, BOT_ID)
const titles = async () =>
  (await page.evaluate(() => (window as unknown as { chartProbe: { priceLines(): { title: string }[] } }).chartProbe.priceLines())).map((l) => l.title)
const setLiveTrading = (p: Page, on: boolean) => p.evaluate((v) => localStorage.setItem('vavediv:bots-trading-enabled', String(v)), on)

async function ready(p: Page): Promise<void> {
  await expect.poll(() => p.getByTestId('chart-widget').getAttribute('data-ready')).toBe('true')
}

async function signedIn(p: Page): Promise<void> {
  // A second window finds the broker already chosen.
  if (!(await p.getByTestId('selected-broker').isVisible())) await pickDemoBroker(p)
  await signIn(p, LOGIN)
  await ready(p)
}

async function runBot(p: Page): Promise<void> {
  await p.getByTestId('bot-trigger').click()
  await p.locator(`[data-testid="bot-panel"] [data-bot="${BOT_ID}"]`).click()
  await p.getByTestId('bot-run').click()
}

// The first compile loads the bundler, which is slow on a loaded machine.
const started = (p: Page, n: number) =>
  expect.poll(async () => (await logs(p)).filter((m) => m === '[System] Bot worker started').length, { timeout: 60_000 }).toBe(n)

beforeAll(async () => {
  const trader = await traderApi(LOGIN)
  api = trader.api
  accountId = trader.accountId
  await api('POST', `/positions/close-all?account_id=${accountId}`)
  browser = await launchBrowser()
  opened = await openPage(browser, inject('galleryUrl') + '/chart.html', { initScript: testVault })
  page = opened.page
  context = opened.context
  page.on('request', (r) => sent.push(r))
})
afterAll(async () => {
  await api?.('POST', `/positions/close-all?account_id=${accountId}`).catch(() => {})
  await context?.close()
  await browser?.close()
})

describe('bots on a chart', () => {
  it('with Live Trading off sends the server no order; the bot\'s line comes and goes with it', async () => {
    // Signed in, with one bot in the library.
    await signedIn(page)
    await page.evaluate(
      ([id, source]) =>
        localStorage.setItem(
          'vavediv:bots',
          JSON.stringify([{ id, name: 'Order bot', version: '1.0.0', source, permissions: ['trade', 'read-market', 'read-portfolio', 'storage'], createdAt: 1, updatedAt: 1 }]),
        ),
      [BOT_ID, BODY] as const,
    )
    await page.reload()
    await ready(page)
    await setLiveTrading(page, false)
    await runBot(page)
    await started(page, 1)
    await expect.poll(() => page.getByTestId('bot-trigger').getAttribute('data-running')).toBe('true')
    await expect.poll(async () => (await logs(page)).filter((m) => m === 'refused Trading disabled. Enable "Live Trading" toggle to allow orders.').length).toBe(11)
    const lines = await logs(page)
    expect(lines.filter((m) => m === '[Trade] Order rejected: Trading is disabled')).toHaveLength(11)
    expect(lines).toContain('[System] Bot worker started')
    expect(await titles()).toContain('bot line')
    expect(orderPosts()).toHaveLength(0)
    expect(await openCount()).toBe(0)

    await page.getByTestId('bot-trigger').click()
    await page.getByTestId('bot-stop').click()
    await page.keyboard.press('Escape')
    await expect.poll(titles).not.toContain('bot line')
    await expect.poll(() => page.getByTestId('bot-trigger').getAttribute('data-running')).toBe('false')
  })

  it('with it on sends orders with text volumes and bot order ids, and refuses the eleventh of the minute', async () => {
    await setLiveTrading(page, true)
    await runBot(page)
    await started(page, 2)
    await expect.poll(async () => (await logs(page)).filter((m) => m.startsWith('sent ') || m.startsWith('refused Rate')).length).toBe(11)
    const lines = await logs(page)
    expect(lines.filter((m) => m.startsWith('sent '))).toHaveLength(10)
    expect(lines.at(-1)).toBe('refused Rate limit: 10 orders/minute exceeded')
    const bodies = orderPosts().map((r) => r.postDataJSON() as Record<string, unknown>)
    expect(bodies).toHaveLength(10)
    for (const b of bodies) {
      expect(b).toMatchObject({ account_id: accountId, side: 0, type: 0, tif: 0, qty: '0.01' })
      expect(b.client_order_id).toMatch(/^bot_\d+_[0-9a-z]{6}$/)
    }
    await expect.poll(openCount).toBe(10)
  })

  it('refuses the bot in a second window while it runs in the first', { timeout: 120_000 }, async () => {
    const second = await context.newPage()
    const secondSent: Request[] = []
    second.on('request', (r) => secondSent.push(r))
    await second.goto(inject('galleryUrl') + '/chart.html')
    await signedIn(second)
    await runBot(second)
    await expect.poll(() => second.getByTestId('bot-error').textContent()).toBe('Bot is already running in another window')
    expect(await second.getByTestId('bot-trigger').getAttribute('data-running')).toBe('false')
    expect(secondSent.filter((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/app/orders')).toHaveLength(0)
    await second.close()
  })
})
