import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { LOGIN, PASSWORD, pickDemoBroker, signIn, testVault } from './support/session'

let browser: Browser
let opened: PageWithErrors
let page: Page
let token = ''

const server = () => inject('serverUrl')
async function call(path: string, init: { method?: string; body?: unknown } = {}) {
  const res = await fetch(server() + path, {
    method: init.method ?? 'GET',
    headers: { 'Content-Type': 'application/json', 'X-App-Variant': 'trader', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  })
  expect(res.ok, `${path} answered ${res.status}`).toBe(true)
  return ((await res.json()) as { data: any }).data
}
const favoriteCodes = async () => ((await call('/app/md/symbols/accounts/1/favorites')).favorites as { code: string }[]).map((s) => s.code)

const book = () => page.locator('[data-panel-id="left"] [data-testid="symbol-book"]')
const rowCodes = () => book().locator('[data-testid="symbol-row"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-code')))
const row = (code: string) => book().locator(`[data-testid="symbol-row"][data-code="${code}"]`)
const cell = (code: string, name: 'bid' | 'ask' | 'spread') => row(code).locator(`[data-testid="row-${name}"] > div`).nth(1).textContent()

beforeAll(async () => {
  token = (await call('/app/auth/login', { method: 'POST', body: { login: LOGIN, password: PASSWORD } })).token
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the symbol book against the local server', () => {
  it('lists the favourites with live prices, and the account spread on an injected tick', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await book().waitFor()
    await expect.poll(rowCodes).toEqual(await favoriteCodes())
    expect(await rowCodes()).toEqual(['EURUSD', 'GBPUSD', 'USDJPY', 'XAUUSD'])
    for (const code of ['EURUSD', 'GBPUSD', 'USDJPY', 'XAUUSD']) {
      await expect.poll(() => cell(code, 'bid'), { timeout: 10_000 }).not.toMatch(/^0\.0+$/)
    }
    await call('/test-control/feed', { method: 'POST', body: { paused: true } })
    await call('/test-control/tick', { method: 'POST', body: { symbol: 'EURUSD', bid: 1.1, ask: 1.1001 } })
    // 0.6 account points, half on each side, widen the 1-point tick to 1.6 points (16 at 5 digits).
    await expect.poll(() => cell('EURUSD', 'bid')).toBe('1.09997')
    expect(await cell('EURUSD', 'ask')).toBe('1.10013')
    expect(await cell('EURUSD', 'spread')).toBe('16')
    // Each symbol in its own digits: USDJPY in 3, its pip 0.01.
    await call('/test-control/tick', { method: 'POST', body: { symbol: 'USDJPY', bid: 151.2, ask: 151.21 } })
    await expect.poll(() => cell('USDJPY', 'bid')).toBe('151.197')
    expect(await cell('USDJPY', 'ask')).toBe('151.213')
    expect(await cell('USDJPY', 'spread')).toBe('16')
    await call('/test-control/feed', { method: 'POST', body: { paused: false } })
  })

  it('leaves the chart on a row clicked right after another row\'s double-click', async () => {
    const chart = page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"] [data-testid="chart-widget"]').first()
    const badge = () => chart.getByTestId('chart-badge').textContent()
    await expect.poll(() => chart.getAttribute('data-ready')).toBe('true')
    // In one task, so that the second choice comes before anything the double-click left to do later.
    await page.evaluate(() => {
      const row = (code: string) => document.querySelector(`[data-panel-id="left"] [data-testid="symbol-row"][data-code="${code}"]`)!
      const fire = (code: string, type: string, detail: number) => row(code).dispatchEvent(new MouseEvent(type, { bubbles: true, detail }))
      fire('GBPUSD', 'click', 1)
      fire('GBPUSD', 'click', 2)
      fire('GBPUSD', 'dblclick', 2)
      fire('USDJPY', 'click', 1)
    })
    await expect.poll(badge).toBe('USDJPY · 1m')
    // A page timer set now runs after any the double-click set for a shorter time.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)))
    expect(await badge()).toBe('USDJPY · 1m')
    await expect.poll(() => chart.getAttribute('data-ready')).toBe('true')
  })

  it('opens the spotlight with Ctrl+K, adds a favourite found there, and removes it with the row star', async () => {
    await page.locator('footer').click({ position: { x: 400, y: 10 } })
    await page.keyboard.press('Control+k')
    const field = page.getByPlaceholder('Search symbols...')
    await field.waitFor()
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true)
    expect(await page.getByTestId('symbol-spotlight').textContent()).toContain('Start typing to find trading pairs')

    await field.fill('audusd')
    const item = page.getByTestId('spotlight-item').filter({ hasText: 'AUD/USD' })
    await item.waitFor()
    expect(await page.getByTestId('symbol-spotlight').textContent()).toContain('1 results')
    await page.keyboard.press('Enter')
    await page.getByText('Added to favorites').waitFor()
    await expect.poll(() => item.textContent()).toContain('★ Favorite')
    expect(await favoriteCodes()).toContain('AUDUSD')
    await page.keyboard.press('Escape')
    await page.getByTestId('symbol-spotlight').waitFor({ state: 'detached' })

    await expect.poll(rowCodes).toEqual(['EURUSD', 'GBPUSD', 'USDJPY', 'XAUUSD', 'AUDUSD'])
    await expect.poll(() => cell('AUDUSD', 'bid'), { timeout: 10_000 }).not.toBe('0.00000')

    const star = row('AUDUSD').getByTestId('symbol-star')
    expect(await star.getAttribute('title')).toBe('Remove from favorites')
    await star.click()
    await expect.poll(rowCodes).toEqual(['EURUSD', 'GBPUSD', 'USDJPY', 'XAUUSD'])
    expect(await favoriteCodes()).not.toContain('AUDUSD')

    await row('EURUSD').getByTestId('symbol-star').click()
    await page.getByText('EURUSD is a default favorite and cannot be removed').waitFor()
    expect(await favoriteCodes()).toContain('EURUSD')
  })

  it('switches to every symbol, filters it, and keeps the view over a reload', async () => {
    await book().getByTestId('book-view-toggle').click()
    await expect.poll(async () => (await rowCodes()).length).toBe(30)
    // Default symbols first, in the server's order.
    expect((await rowCodes()).slice(0, 4)).toEqual(['EURUSD', 'GBPUSD', 'USDJPY', 'XAUUSD'])
    expect(await page.evaluate(() => localStorage.getItem('vavediv:symbol-book-view'))).toBe('all')
    await book().getByPlaceholder('Filter symbols...').fill('usd')
    await expect.poll(async () => (await rowCodes()).includes('EURJPY')).toBe(false)
    expect(await rowCodes()).toContain('XAUUSD')

    await page.reload()
    await book().waitFor()
    await expect.poll(async () => (await rowCodes()).length).toBe(30)
    expect(await book().getByPlaceholder('Filter symbols...').count()).toBe(1)
    expect(opened.errors).toEqual([])
  })
})
