import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { inWebKit, launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { sendBusEvent } from './support/bus'
import { pickDemoBroker, signIn, testVault } from './support/session'

// The allow-list dialog, server notices and detached windows (browser pop-ups,
// the host's own windows in the product), in the product build against the
// local server; one signed-in page for the file.
let browser: Browser
let opened: PageWithErrors
let page: Page
const server = inject('serverUrl')
const BOT_ID = 'bot_1_fetch'

const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`)
const tabTitles = (id: string) => panel(id).locator('.tab-bar .tab').allTextContents().then((t) => t.map((s) => s.trim()))
const activeTitle = (id: string) => panel(id).locator('.tab-bar .tab--active').textContent().then((t) => t?.trim())
const storedLayout = () => page.evaluate(() => localStorage.getItem('vavediv:current-layout') ?? '')
const botLogs = () =>
  page.evaluate((id) => {
    const s = JSON.parse(localStorage.getItem('bots') ?? '{}') as { logs?: Record<string, { message: string }[]> }
    return (s.logs?.[id] ?? []).map((l) => l.message)
  }, BOT_ID)

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the allow-list dialog', () => {
  it('opens from the menu event in the main window only and stores trimmed, valid patterns the bots then keep to', { timeout: 120_000 }, async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await page.waitForSelector('[data-panel-id="top-right"] .tab')
    const other = await opened.context.newPage()
    await other.goto(inject('appUrl') + '/window/orders/orders_1')
    await other.waitForSelector('[data-testid="floating-window"]')
    // The menu's event reaches every window, as the bus relays it between browser windows.
    await sendBusEvent(other, 'menu:webrequest-whitelist')
    const dialog = page.getByTestId('webrequest-dialog')
    await dialog.waitFor()
    expect(await other.getByTestId('webrequest-dialog').count()).toBe(0)
    await other.close()

    expect(await dialog.getByText('All bot HTTP requests will be blocked.').isVisible()).toBe(true)
    const field = dialog.getByLabel('URL pattern')
    await field.fill('ftp://files.example.com/*')
    expect(await dialog.getByText('Pattern must start with http:// or https://').isVisible()).toBe(true)
    expect(await dialog.getByRole('button', { name: 'Add' }).isDisabled()).toBe(true)
    await field.fill(`   ${server}/ip?format=json  `)
    await field.press('Enter')
    expect(await field.inputValue()).toBe('')
    expect(await dialog.getByTestId('webrequest-rule').allTextContents()).toEqual([expect.stringContaining(`${server}/ip?format=json`)])
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vavediv:webrequest-policy')!))
    expect(stored).toEqual({ enabled: true, rules: [{ pattern: `${server}/ip?format=json`, enabled: true }] })
    await dialog.getByRole('button', { name: 'Close', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })

    // A bot run from the Trade chart fetches what the list allows and nothing else.
    const urls = [`${server}/ip?format=json`, `${server}/ip?format=text`]
    const source = `  async onInit(ctx) {
    for (const url of ${JSON.stringify(urls)}) {
      try { ctx.log.info('got ' + JSON.stringify(await (await fetch(url)).json())) } catch (e) { ctx.log.info('failed ' + e.message) }
    }
  },`
    await page.evaluate(
      ([id, src]) =>
        localStorage.setItem('vavediv:bots', JSON.stringify([{ id, name: 'Fetch bot', version: '1.0.0', source: src, permissions: ['read-market'], createdAt: 1, updatedAt: 1 }])),
      [BOT_ID, source] as const,
    )
    await page.reload()
    const trigger = panel('top-right').getByTestId('bot-trigger')
    await trigger.click()
    await page.locator(`[data-testid="bot-panel"] [data-bot="${BOT_ID}"]`).click()
    await page.getByTestId('bot-run').click()
    // The first compile loads the bundler, which is slow on a loaded machine.
    await expect.poll(async () => (await botLogs()).filter((m) => m.startsWith('got ') || m.startsWith('failed ')), { timeout: 90_000 }).toEqual([
      'got {"ip":"127.0.0.1"}',
      `failed [WebRequest] Blocked: ${urls[1]} is not in the allowed whitelist`,
    ])
    await page.keyboard.press('Escape')
  })
})

describe('server notifications', () => {
  it('show a body that holds markup as its text', async () => {
    const userId = await page.evaluate(() => JSON.parse(localStorage.getItem('@trader/auth')!).loggedUser.id as number)
    const body = '<b>EURUSD</b> <img src=x onerror="window.__hit=1">'
    const res = await fetch(`${server}/test-control/notify`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ userId, title: 'Aviso', body }),
    })
    expect(res.status).toBe(200)
    const toast = page.locator('[role="alert"][data-toast-id]').filter({ hasText: 'Aviso' })
    await toast.waitFor()
    expect(await toast.textContent()).toContain(body)
    expect(await toast.locator('b, img').count()).toBe(0)
    expect(await page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined()
    // It leaves after its 5 s, clearing the tab bar's buttons under it.
    await toast.waitFor({ state: 'detached', timeout: 20_000 })
  })
})

describe('detached windows', () => {
  it('opens Trade in a pop-up of its own and takes it back as a new tab of the first panel', async () => {
    const popupOpened = page.waitForEvent('popup')
    await panel('top-right').getByRole('button', { name: 'Open in window' }).click()
    const popup = await popupOpened
    expect(new URL(popup.url()).pathname).toBe('/window/trade/trade_default')
    await popup.waitForSelector('[data-testid="floating-window"]')
    // The widget's title, not its ids, in the header and the page title.
    expect(await popup.getByTestId('floating-window-title').textContent()).toBe('Trade')
    expect(await popup.title()).toBe('Trade - Vavediv')
    expect(await tabTitles('top-right')).toEqual([])
    expect(await storedLayout()).not.toContain('trade_default')

    const closed = popup.waitForEvent('close')
    // The press closes the pop-up, which can end the click before it reports back.
    await popup.getByRole('button', { name: '↩ Regresar' }).click().catch(async (e: Error) => {
      await closed
      if (!popup.isClosed()) throw e
    })
    await closed
    await expect.poll(() => tabTitles('left')).toEqual(['Symbol Book', 'Trade'])
    expect(await activeTitle('left')).toBe('Trade')
  })

  // A browser's refusal; the product's host opens the windows itself.
  it.skipIf(inWebKit)('keeps the tab in the workspace when the browser blocks the pop-up', async () => {
    // A document sandboxed without pop-ups: the browser itself refuses window.open.
    await page.route(inject('appUrl') + '/', async (route) => {
      const res = await route.fetch()
      await route.fulfill({ response: res, headers: { ...res.headers(), 'content-security-policy': 'sandbox allow-scripts allow-same-origin allow-forms allow-modals' } })
    })
    await page.reload()
    await expect.poll(() => activeTitle('left')).toBe('Trade')
    const before = await storedLayout()
    let popups = 0
    page.on('popup', () => popups++)
    await panel('left').getByRole('button', { name: 'Open in window' }).click()
    await expect.poll(() => opened.errors.some((e) => e.includes('Error creando ventana:'))).toBe(true)
    expect(popups).toBe(0)
    expect(await tabTitles('left')).toEqual(['Symbol Book', 'Trade'])
    expect(await storedLayout()).toBe(before)
    await page.unroute(inject('appUrl') + '/')
  })

  it('quotes EURUSD in a detached Symbol Book as the main window\'s ticket does, at the account\'s spread', async () => {
    await page.reload()
    await panel('left').locator('.tab-bar .tab', { hasText: 'Symbol Book' }).click()
    const popupOpened = page.waitForEvent('popup')
    await panel('left').getByRole('button', { name: 'Open in window' }).click()
    const popup = await popupOpened
    await popup.waitForSelector('[data-testid="floating-window"]')
    expect(await popup.getByTestId('floating-window-title').textContent()).toBe('Symbol Book')
    const row = popup.locator('[data-testid="symbol-row"][data-code="EURUSD"]')
    await row.waitFor()

    const trade = panel('left').getByTestId('trade-widget')
    await trade.getByTestId('toolbar-new-order').click()
    const ticket = (id: string) => trade.getByTestId('order-ticket').getByTestId(id)
    await ticket('bid-box').waitFor()
    const control = (path: string, body: unknown) =>
      fetch(`${server}/test-control${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) })
    await control('/feed', { paused: true })
    try {
      await control('/tick', { symbol: 'EURUSD', bid: 1.0853, ask: 1.0854 })
      const inBook = async () => [
        await row.locator('[data-testid="row-bid"] > div').nth(1).textContent(),
        await row.locator('[data-testid="row-ask"] > div').nth(1).textContent(),
      ]
      const inTicket = async () => [
        (await ticket('bid-box').textContent())!.replace('Bid', '').trim(),
        (await ticket('ask-box').textContent())!.replace('Ask', '').trim(),
      ]
      // 0.6 account points, half on each side of the tick.
      await expect.poll(inBook).toEqual(['1.08527', '1.08543'])
      await expect.poll(inTicket).toEqual(await inBook())
    } finally {
      await control('/feed', { paused: false })
      await popup.close()
    }
  })
})
