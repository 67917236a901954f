import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// A replay created, played, sped up and traded from its widgets, and a backtest
// run to its results, all against the local server's simulator.
let browser: Browser
let opened: PageWithErrors
let page: Page
const sent: Request[] = []

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    if (r.url().includes('/app/simulator/')) sent.push(r)
  })
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

const lastSent = (method: string, path: RegExp) => [...sent].reverse().find((r) => r.method() === method && path.test(new URL(r.url()).pathname))
const toast = (text: string) => page.locator('[data-zarn-toast]', { hasText: text })

const panelIds = () => page.locator('[data-panel-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-panel-id')!))

// Splits the bottom panel and opens the widget in the new, empty one.
async function openWidget(title: string) {
  const before = await panelIds()
  await page.locator('[data-panel-id="bottom-right"]').getByRole('button', { name: 'Split Horizontal' }).first().click()
  await expect.poll(async () => (await panelIds()).length).toBeGreaterThan(before.length)
  const id = (await panelIds()).find((p) => !before.includes(p))!
  const made = page.locator(`[data-panel-id="${id}"]`)
  await made.getByRole('button', { name: 'Abrir widget' }).click()
  await made.locator('.widget-list').getByRole('button', { name: title, exact: true }).click()
}

describe('simulator sessions from the product build', () => {
  it('creates a replay with the untouched fields', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await page.waitForSelector('[data-panel-id="top-right"]')
    await openWidget('Replay Sessions')
    const list = page.getByTestId('replay-sessions')
    await list.getByRole('button', { name: 'New Replay' }).click()
    const dialog = page.getByTestId('replay-create')
    for (let i = 0; i < 3; i++) await dialog.getByRole('button', { name: 'Next' }).click()
    const created = page.waitForResponse((r) => r.url().endsWith('/app/simulator/sessions') && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: 'Create Session' }).click()
    const res = await created
    expect(res.status()).toBe(201)
    const body = res.request().postDataJSON()
    expect(body).toMatchObject({ mode: 'replay', symbol_id: 1, timeframe: 'M5', data_mode: 'candles' })
    expect(body.settings).toEqual({
      initial_balance: '10000', leverage: 100,
      fill_config: { spread: '2.0', slippage: '0.5', latency_ms: 100 },
      risk_rules: { margin_call: '100', stop_out: '50' },
      hedging_mode: 'netting', commission_config: { type: 'fixed', value: '0' }, swap_config: { enabled: false },
    })
    expect(Date.parse(body.to_time) - Date.parse(body.from_time)).toBe(7 * 86_400_000)
    await expect.poll(() => toast('Replay session created successfully').count()).toBeGreaterThan(0)
    await page.getByTestId('replay-session').getByTestId('playback-controls').waitFor()
    // The view opened its positions panel beside itself.
    await page.locator('[data-panel-id="bottom-right"]').getByTestId('simulator-positions').waitFor()
    expect(await list.getByTestId('session-row').count()).toBe(1)
  })

  it('plays, goes 5x and trades: the order, the open row, its close in the history', async () => {
    const view = page.getByTestId('replay-session')
    await view.getByRole('button', { name: 'Play' }).click()
    await expect.poll(() => lastSent('POST', /\/run$/) !== undefined).toBe(true)
    await expect.poll(() => view.getByText('Playing', { exact: true }).isVisible()).toBe(true)
    await expect.poll(() => view.getByTestId('order-buy').textContent(), { timeout: 15_000 }).toMatch(/BUY\s*\d\.\d{5}/)

    await view.locator('[data-speed="5"]').click()
    await expect.poll(() => toast('Playback speed set to 5x').count()).toBeGreaterThan(0)
    expect(lastSent('PUT', /\/speed$/)?.postDataJSON()).toEqual({ speed: 5 })

    await view.getByTestId('order-buy').click()
    await expect.poll(() => lastSent('POST', /\/orders$/) !== undefined).toBe(true)
    expect(lastSent('POST', /\/orders$/)?.postDataJSON()).toEqual({ type: 'market', side: 'buy', volume: '0.01' })
    const positions = page.getByTestId('simulator-positions')
    const row = positions.getByTestId('open-position-row')
    await expect.poll(() => row.count(), { timeout: 15_000 }).toBe(1)
    expect((await row.locator('td').nth(1).textContent())?.trim()).toBe('BUY')

    await row.getByTestId('close-position').click()
    await expect.poll(() => toast('closed successfully').count()).toBeGreaterThan(0)
    await expect.poll(() => row.count()).toBe(0)
    await positions.getByRole('button', { name: 'Trade History' }).click()
    await expect.poll(() => positions.getByTestId('closed-position-row').count()).toBe(1)
    expect(lastSent('DELETE', /\/positions\/[^/]+$/)).toBeDefined()
  })

  it('runs a backtest to "finished" with its results', async () => {
    await openWidget('Create Backtest')
    const form = page.getByTestId('backtest-create')
    const created = page.waitForResponse((r) => r.url().endsWith('/app/simulator/sessions') && r.request().method() === 'POST')
    await form.getByRole('button', { name: 'Create Backtest' }).click()
    expect((await created).status()).toBe(201)
    const view = page.getByTestId('backtest-session').last()
    await view.getByTestId('session-header').waitFor()
    await view.getByRole('button', { name: 'Run' }).click()
    await expect.poll(() => view.getByTestId('session-status').textContent(), { timeout: 30_000 }).toBe('Finished')
    await view.getByTestId('session-metrics').waitFor()
    await expect.poll(() => view.getByTestId('metric-total').textContent()).toBe('0')
    // The end's event comes before the record that says how far the run got.
    await expect.poll(() => view.getByTestId('progress-value').textContent()).toBe('100.00%')
    await expect.poll(() => toast('The backtesting session has completed successfully.').count()).toBeGreaterThan(0)
    expect(opened.errors).toEqual([])
  })
})
