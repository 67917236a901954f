import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// Detached windows as browser pop-ups, the allow-list dialog and server notices,
// in the product build against the local server; one signed-in page for the file.
let browser: Browser
let opened: PageWithErrors
let page: Page
const server = inject('serverUrl')

const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`)
const tabTitles = (id: string) => panel(id).locator('.tab-bar .tab').allTextContents().then((t) => t.map((s) => s.trim()))
const activeTitle = (id: string) => panel(id).locator('.tab-bar .tab--active').textContent().then((t) => t?.trim())
const storedLayout = () => page.evaluate(() => localStorage.getItem('vavediv:current-layout') ?? '')

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('detached windows', () => {
  it('opens Trade in a pop-up of its own and takes it back as a new tab of the first panel', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await page.waitForSelector('[data-panel-id="top-right"] .tab')
    const popupOpened = page.waitForEvent('popup')
    await panel('top-right').getByRole('button', { name: 'Open in window' }).click()
    const popup = await popupOpened
    expect(new URL(popup.url()).pathname).toBe('/window/trade/trade_default')
    await popup.waitForSelector('[data-testid="floating-window"]')
    expect(await popup.getByTestId('floating-window-title').textContent()).toBe('trade - trade_default')
    expect(await tabTitles('top-right')).toEqual([])
    expect(await storedLayout()).not.toContain('trade_default')

    const closed = popup.waitForEvent('close')
    await popup.getByRole('button', { name: '↩ Regresar' }).click()
    await closed
    await expect.poll(() => tabTitles('left')).toEqual(['Symbol Book', 'trade - trade_default'])
    expect(await activeTitle('left')).toBe('trade - trade_default')
  })
})

describe('the allow-list dialog', () => {
  it('opens from the menu event in the main window only and stores trimmed, valid patterns', async () => {
    const other = await opened.context.newPage()
    await other.goto(inject('appUrl') + '/window/orders/orders_1')
    await other.waitForSelector('[data-testid="floating-window"]')
    // The menu's event reaches every window, as the bus relays it between browser windows.
    await other.evaluate(() => new BroadcastChannel('vavediv-cross-bus').postMessage({ type: 'menu:webrequest-whitelist', data: null }))
    const dialog = page.getByTestId('webrequest-dialog')
    await dialog.waitFor()
    expect(await other.getByTestId('webrequest-dialog').count()).toBe(0)

    const field = dialog.getByLabel('URL pattern')
    await field.fill('ftp://files.example.com/*')
    expect(await dialog.getByText('Pattern must start with http:// or https://').isVisible()).toBe(true)
    expect(await dialog.getByRole('button', { name: 'Add' }).isDisabled()).toBe(true)
    await field.fill(`   ${server}/ip?format=json  `)
    await field.press('Enter')
    expect(await field.inputValue()).toBe('')
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vavediv:webrequest-policy')!))
    expect(stored).toEqual({ enabled: true, rules: [{ pattern: `${server}/ip?format=json`, enabled: true }] })
    await dialog.getByRole('button', { name: 'Close' }).click()
    await dialog.waitFor({ state: 'detached' })
    await other.close()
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
  })
})
