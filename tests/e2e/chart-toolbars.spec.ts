import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { chartProbe } from './support/chartProbe'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// The two chart toolbars of the product's trade workspace, driving its chart
// over the bus against the local server.
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let gbpusd = 0
const sent: Request[] = []

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const probe = chartProbe(() => page, chart)
const titles = async () => (await probe('priceLines')).map((l) => l.title)
const snapshotsOf = (symbolId: number) =>
  sent.filter((r) => {
    const u = new URL(r.url())
    return u.pathname.endsWith('/md/candles/snapshot') && u.searchParams.get('symbol_id') === String(symbolId) && !u.searchParams.has('before')
  })

beforeAll(async () => {
  const trader = await traderApi('10001')
  api = trader.api
  gbpusd = trader.symbolId('GBPUSD')
  const alerts = await api<{ items?: { id: number; symbol_code: string }[] } | { id: number; symbol_code: string }[]>('GET', '/alerts')
  for (const a of Array.isArray(alerts) ? alerts : alerts.items ?? []) if (a.symbol_code === 'GBPUSD') await api('DELETE', `/alerts/${a.id}`)
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => sent.push(r))
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('chart toolbars', () => {
  it('switches the chart from the symbol and timeframe pickers, loading the new symbol once', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    // Sign-in builds the workspace and loads the first snapshot, which a loaded machine is slow at.
    await chart().getByTestId('chart-badge').waitFor({ timeout: 45_000 })
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    // Signed in: the picker loads the account's favourites and catalogue.
    await expect.poll(() => sent.some((r) => /\/md\/symbols\/search/.test(r.url()))).toBe(true)

    await trade().getByTestId('symbol-trigger').click()
    const panel = page.getByTestId('symbol-panel')
    await panel.getByTestId('symbol-search').fill('gbp')
    await expect.poll(() => panel.locator('[data-symbol-row]').count()).toBeGreaterThan(0)
    expect(await panel.locator('[data-symbol-row]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-symbol-row')))).toContain('GBPUSD')
    // The listed symbols' prices come in while the panel is open.
    await expect.poll(() => panel.locator('[data-symbol-row="GBPUSD"]').textContent()).not.toContain('0.00000')
    const before = snapshotsOf(gbpusd).length
    await panel.locator('[data-symbol-row="GBPUSD"]').click()
    expect(await panel.count()).toBe(0)
    await expect.poll(() => chart().getByTestId('chart-badge').textContent()).toBe('GBPUSD · 1m')
    // The chart's answers do not go back to it as new switches.
    await expect.poll(() => snapshotsOf(gbpusd).length).toBe(before + 1)
    // nor later
    await page.waitForTimeout(500)
    expect(snapshotsOf(gbpusd).length).toBe(before + 1)

    await trade().getByTestId('timeframe-trigger').click()
    await page.getByTestId('timeframe-panel').locator('[data-timeframe-option="5m"]').first().click()
    await expect.poll(() => chart().getByTestId('chart-badge').textContent()).toBe('GBPUSD · 5m')
    expect(await trade().getByTestId('timeframe-trigger').textContent()).toContain('5m')
  })

  it('puts an indicator on from the side toolbar and shows it as a chip to remove', async () => {
    const panes = () => probe('panes')
    await trade().locator('[data-category="momentum"]').click()
    await trade().getByTestId('toolbar-flyout').locator('[data-entry="rsi"]').click()
    const chip = trade().getByTestId('unified-chart-toolbar').locator('[data-chip="rsi"]')
    await expect.poll(() => chip.count()).toBe(1)
    await expect.poll(panes).toBe(2)
    await trade().locator('[data-category="momentum"]').click()
    expect(await trade().getByTestId('toolbar-flyout').locator('[data-entry="rsi"]').textContent()).toContain('✓')
    await trade().locator('[data-category="momentum"]').click()
    await chip.locator('[title="Remove"]').click()
    await expect.poll(panes).toBe(1)
    expect(await chip.count()).toBe(0)
    // The side toolbar heard the chart's report too.
    await trade().locator('[data-category="momentum"]').click()
    expect(await trade().getByTestId('toolbar-flyout').locator('[data-entry="rsi"]').textContent()).not.toContain('✓')
    await trade().locator('[data-category="momentum"]').click()
  })

  it('creates an alert from the alerts list prefilled with the chart\'s symbol and price, and draws its line', async () => {
    await trade().getByTestId('alerts-trigger').click()
    const panel = page.getByTestId('alerts-panel')
    await expect.poll(() => panel.textContent()).toContain('Alerts — GBPUSD')
    await panel.getByTestId('alerts-new').click()
    const dialog = page.locator('[data-alert-form]')
    await dialog.waitFor()
    expect(await dialog.getByRole('combobox').inputValue()).toContain('GBPUSD')
    const target = dialog.getByLabel('Precio objetivo')
    const price = Number(await target.inputValue())
    expect(price).toBeGreaterThan(1)
    await target.fill((price + 0.001).toFixed(5))
    await target.press('Tab')
    const posted = page.waitForRequest((r) => r.url().endsWith('/app/alerts') && r.method() === 'POST')
    await dialog.getByRole('button', { name: 'Crear alerta' }).click()
    expect((await posted).postDataJSON()).toMatchObject({ condition: 1 })
    await dialog.waitFor({ state: 'detached' })
    await expect.poll(() => trade().getByTestId('alerts-count').textContent()).toBe('1')

    // Opening the list with an alert shows the lines; the eye hides them again.
    const lit = async () => (await trade().getByTestId('alerts-trigger').getAttribute('class'))!.includes('text-amber-500')
    await trade().getByTestId('alerts-trigger').click()
    await expect.poll(async () => (await titles()).some((t) => t.startsWith('🔔 ▲ '))).toBe(true)
    expect(await lit()).toBe(true)
    await page.getByTestId('alerts-panel').getByTestId('alerts-lines').click()
    await expect.poll(async () => (await titles()).some((t) => t.startsWith('🔔'))).toBe(false)
    await expect.poll(lit).toBe(false)
  })

  it('deletes an alert from the list after the confirmation', async () => {
    // Escape closes the list the previous case left open.
    await page.keyboard.press('Escape')
    await expect.poll(() => page.getByTestId('alerts-panel').count()).toBe(0)
    await trade().getByTestId('alerts-trigger').click()
    const panel = page.getByTestId('alerts-panel')
    await panel.getByTestId('alert-delete').click()
    await page.getByText('Are you sure you want to delete this alert?').waitFor()
    expect(await page.getByText('Delete Alert', { exact: true }).count()).toBe(1)
    const deleted = page.waitForRequest((r) => /\/app\/alerts\/\d+$/.test(new URL(r.url()).pathname) && r.method() === 'DELETE')
    await page.getByRole('button', { name: 'Delete', exact: true }).click()
    await deleted
    await expect.poll(() => panel.textContent()).toContain('No alerts for GBPUSD')
    expect(await trade().getByTestId('alerts-count').count()).toBe(0)
    expect(opened.errors).toEqual([])
  })
})
