import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, BrowserContext, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// A bot of the library run from the bot picker of the product's Trade tab, with
// the real manager, adapters and workers, against the local server: its line
// reaches the Trade tab's chart, its orders the server.
const LOGIN = '10002'
const BOT_ID = 'bot_1_orders'
// The bot's line is drawn in a colour nothing else on the chart uses, at a price the chart shows.
const BOT_COLOUR = '#ff00ff'
const body = (price: number) => `  async onInit(ctx) {
    ctx.chart.drawLine({ id: 'l1', price: ${price}, color: '${BOT_COLOUR}', label: 'bot line' })
    // All at once: eleven round trips one after another outlast the hook's time limit on a loaded machine.
    await Promise.all(Array.from({ length: 11 }, () =>
      ctx.order.send({ symbol: 'EURUSD', side: 'buy', type: 'market', volume: 0.01 }).then(
        (r) => ctx.log.info('sent ' + r.orderId),
        (e) => ctx.log.info('refused ' + e.message),
      )))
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
const TRADE_CHART = '[data-panel-id="top-right"] [data-testid="trade-widget"] [data-testid="chart-widget"]'
const trade = (p: Page) => p.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
// Pixels of the bot's colour on the trade chart's canvases.
const botPixels = () =>
  page.evaluate((selector) => {
    let n = 0
    for (const c of document.querySelectorAll<HTMLCanvasElement>(`${selector} canvas`)) {
      if (c.width === 0 || c.height === 0) continue
      const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data
      for (let i = 0; i < d.length; i += 4) if (d[i] > 230 && d[i + 1] < 30 && d[i + 2] > 230 && d[i + 3] > 200) n++
    }
    return n
  }, TRADE_CHART)
const setLiveTrading = (p: Page, on: boolean) => p.evaluate((v) => localStorage.setItem('vavediv:bots-trading-enabled', String(v)), on)

async function ready(p: Page): Promise<void> {
  await expect.poll(() => p.locator(TRADE_CHART).first().getAttribute('data-ready'), { timeout: 30_000 }).toBe('true')
}

async function signedIn(p: Page): Promise<void> {
  // A second window finds the broker already chosen; in the product's host, whose
  // vault keeps the session, it opens signed in.
  const chosen = p.getByTestId('selected-broker')
  const chart = p.locator(TRADE_CHART).first()
  await p.getByPlaceholder('Search brokers…').or(chosen).or(chart).first().waitFor()
  if (!(await chart.isVisible())) {
    if (!(await chosen.isVisible())) await pickDemoBroker(p)
    await signIn(p, LOGIN)
  }
  await ready(p)
}

async function runBot(p: Page): Promise<void> {
  await trade(p).getByTestId('bot-trigger').click()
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
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  context = opened.context
  page.on('request', (r) => sent.push(r))
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
})

describe('bots on a chart', () => {
  it('with Live Trading off sends the server no order; the bot\'s line comes and goes with it', { timeout: 120_000 }, async () => {
    // Signed in, with one bot in the library.
    await signedIn(page)
    const last = (await api<{ data: { close: number }[] }>('GET', '/md/candles/snapshot?symbol=EURUSD&timeframe=1m&limit=1')).data[0].close
    await page.evaluate(
      ([id, source]) =>
        localStorage.setItem(
          'vavediv:bots',
          JSON.stringify([{ id, name: 'Order bot', version: '1.0.0', source, permissions: ['trade', 'read-market', 'read-portfolio', 'storage'], createdAt: 1, updatedAt: 1 }]),
        ),
      [BOT_ID, body(last)] as const,
    )
    await page.reload()
    await ready(page)
    await setLiveTrading(page, false)
    await runBot(page)
    await started(page, 1)
    await expect.poll(() => trade(page).getByTestId('bot-trigger').getAttribute('data-running')).toBe('true')
    await expect.poll(async () => (await logs(page)).filter((m) => m === 'refused Trading disabled. Enable "Live Trading" toggle to allow orders.').length).toBe(11)
    const lines = await logs(page)
    expect(lines.filter((m) => m === '[Trade] Order rejected: Trading is disabled')).toHaveLength(11)
    expect(lines).toContain('[System] Bot worker started')
    await expect.poll(botPixels).toBeGreaterThan(50)
    expect(orderPosts()).toHaveLength(0)
    expect(await openCount()).toBe(0)

    await trade(page).getByTestId('bot-trigger').click()
    await page.getByTestId('bot-stop').click()
    await page.keyboard.press('Escape')
    await expect.poll(botPixels).toBe(0)
    await expect.poll(() => trade(page).getByTestId('bot-trigger').getAttribute('data-running')).toBe('false')
  })

  it('with it on sends orders with text volumes and bot order ids, and refuses the eleventh of the minute', { timeout: 120_000 }, async () => {
    await setLiveTrading(page, true)
    await runBot(page)
    await started(page, 2)
    await expect.poll(async () => (await logs(page)).filter((m) => m.startsWith('sent ') || m.startsWith('refused Rate')).length, { timeout: 30_000 }).toBe(11)
    // This run's lines only: the first run's refusals are kept above them.
    const all = await logs(page)
    const lines = all.slice(all.lastIndexOf('[System] Bot worker started'))
    expect(lines.filter((m) => m.startsWith('sent '))).toHaveLength(10)
    expect(lines.filter((m) => m.startsWith('refused '))).toEqual(['refused Rate limit: 10 orders/minute exceeded'])
    const bodies = orderPosts().map((r) => r.postDataJSON() as Record<string, unknown>)
    expect(bodies).toHaveLength(10)
    for (const b of bodies) {
      expect(b).toMatchObject({ account_id: accountId, side: 0, type: 0, tif: 0, qty: '0.01' })
      expect(b.client_order_id).toMatch(/^bot_\d+_[0-9a-z]{6}$/)
    }
    await expect.poll(openCount).toBe(10)
  })

  it('refuses the bot in a second window while it runs in the first', { timeout: 180_000 }, async () => {
    const second = await context.newPage()
    // Closed however the case ends, so that a second attempt starts from one window.
    try {
      const secondSent: Request[] = []
      second.on('request', (r) => secondSent.push(r))
      await second.goto(inject('appUrl') + '/')
      await signedIn(second)
      // Both windows' clocks stop at the first window's last renewal: a loaded machine can hold a
      // window's timers back past the lease's 10 s, and that rule has its own unit test.
      const lease = () => page.evaluate((id) => JSON.parse(localStorage.getItem('vavediv:bot-leases') ?? '{}')[id] as { owner: string; renewedAt: number } | undefined, BOT_ID)
      const held = await lease()
      expect(held).toBeDefined()
      await context.clock.setFixedTime(held!.renewedAt)
      // The clock goes into the pages at time 0 and is set after: a renewal in between writes a
      // lease from 1970, which the second window would take over. The next renewal is at the fixed time.
      await expect.poll(async () => (await lease())?.renewedAt, { timeout: 30_000 }).toBe(held!.renewedAt)
      await runBot(second)
      // The window's first compile loads the bundler before the start is refused.
      await expect.poll(() => second.getByTestId('bot-error').textContent({ timeout: 1000 }).catch(() => null), { timeout: 90_000 }).toBe('Bot is already running in another window')
      expect(await trade(second).getByTestId('bot-trigger').getAttribute('data-running')).toBe('false')
      expect(secondSent.filter((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/app/orders')).toHaveLength(0)
      // The first window keeps its bot and its lease.
      expect((await lease())?.owner).toBe(held!.owner)
      expect(await trade(page).getByTestId('bot-trigger').getAttribute('data-running')).toBe('true')
    } finally {
      await second.close()
    }
  })
})
