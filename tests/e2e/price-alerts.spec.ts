import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// A cross-up alert made in the widget, triggered by ticks pushed through the
// server's test control, then re-armed.
let browser: Browser
let opened: PageWithErrors
let page: Page
const server = inject('serverUrl')

async function control(path: string, body: unknown) {
  const res = await fetch(`${server}/test-control/${path}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  })
  expect(res.ok).toBe(true)
}
const tick = (bid: number) => control('tick', { symbol: 'EURUSD', bid, ask: bid + 0.0001 })

const widget = () => page.locator('[data-widget="priceAlerts"]')
const card = () => widget().locator('[data-alert-id]').first()

async function openAlertsWidget() {
  const panel = page.locator('[data-panel-id="top-right"]')
  await panel.getByRole('button', { name: 'Split Horizontal' }).click()
  const made = page.locator('[data-panel-id^="panel_"]').last()
  await made.getByRole('button', { name: 'Abrir widget' }).click()
  await made.locator('.widget-list').getByRole('button', { name: 'Price Alerts' }).click()
  await widget().waitFor()
}

beforeAll(async () => {
  await control('feed', { paused: true })
  await tick(1.1)
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  // Sounds are counted rather than sent to an audio device the test machine lacks.
  const countPlays = () => {
    const w = window as unknown as { __plays: string[] }
    w.__plays = []
    HTMLMediaElement.prototype.play = function () {
      w.__plays.push(this.src)
      return Promise.resolve()
    }
  }
  await opened.context.addInitScript(countPlays)
  await page.evaluate(countPlays)
  page.on('request', (r) => { if (r.url().endsWith('/assets/sound/error.wav')) soundFetches++ })
})
let soundFetches = 0
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('price alerts against the local server', () => {
  it('creates a cross-up alert from the form', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await page.waitForSelector('[data-panel-id="top-right"]')
    await openAlertsWidget()
    await widget().locator('[data-no-alerts]').waitFor()
    await widget().getByRole('button', { name: 'New Alert' }).click()
    const dialog = page.locator('[data-alert-form]')
    await dialog.waitFor()
    expect(await dialog.getByText('Nueva alerta de precio').isVisible()).toBe(true)
    const create = dialog.getByRole('button', { name: 'Crear alerta' })
    expect(await create.isDisabled()).toBe(true)

    await dialog.getByRole('combobox').fill('EURUSD')
    await page.getByRole('option', { name: /^EURUSD — / }).click()
    // the walk stands still: the live price comes with the next tick after the subscription
    await expect.poll(async () => {
      await tick(1.1)
      return dialog.locator('[data-current-price]').count()
    }, { timeout: 10_000, interval: 300 }).toBe(1)
    const target = dialog.getByLabel('Precio objetivo')
    await expect.poll(() => target.inputValue()).toMatch(/^1\.1\d*$/)
    expect(await dialog.getByLabel('Mensaje').getAttribute('placeholder')).toMatch(/^EURUSD \(1\.1\d{4}\) cruza arriba de 1\.1/)

    await target.fill('1.105')
    await target.press('Tab')
    expect(await dialog.getByLabel('Mensaje').inputValue()).toMatch(/cruza arriba de 1\.105$/)
    expect(await create.isDisabled()).toBe(false)
    const posted = page.waitForRequest((r) => r.url().endsWith('/app/alerts') && r.method() === 'POST')
    await create.click()
    expect((await posted).postDataJSON()).toMatchObject({ condition: 1, target_price: '1.105', trigger_mode: 0, notify_app: true })
    await dialog.waitFor({ state: 'detached' })

    await card().waitFor()
    expect(await card().locator('[data-alert-symbol]').textContent()).toBe('EUR/USD')
    expect(await card().locator('[data-status-badge]').textContent()).toBe('Active')
    expect(await card().textContent()).toContain('crosses above')
  })

  it('triggers when ticks cross the target upwards', async () => {
    await tick(1.101)
    await tick(1.109)
    // the notice of the trigger shows as a toast; the live store plays the error sound
    const toast = page.locator('[data-toast-id]', { hasText: 'cruza arriba de 1.105' })
    await toast.waitFor({ timeout: 10_000 })
    expect(await toast.textContent()).toContain('EURUSD')
    await expect.poll(() => page.evaluate(() => (window as unknown as { __plays: string[] }).__plays.length)).toBe(1)
    expect(soundFetches).toBe(1)
    // the list loads when the widget opens: reload shows the server's status
    await expect.poll(async () => {
      await page.reload()
      await card().waitFor()
      return card().locator('[data-status-badge]').textContent()
    }, { timeout: 15_000, interval: 500 }).toBe('Triggered')
    expect((await card().locator('[data-trigger-count]').textContent())!.trim()).toBe('1x')
    expect(await widget().locator('[data-tab-count]').allTextContents()).toEqual(['1', '1'])

    await card().hover()
    await card().getByRole('button', { name: 'View logs' }).click()
    const log = widget().locator('[data-alert-log]')
    await log.waitFor()
    const labels = await log.locator('[data-event-label]').allTextContents()
    expect(labels).toContain('Triggered')
    expect(labels).toContain('Created')
    const triggered = log.locator('li', { has: page.locator('[data-event-label]', { hasText: 'Triggered' }) }).first()
    expect(await triggered.textContent()).toMatch(/Price: 1\.10/)
    expect(await triggered.locator('[data-event-time]').textContent()).toBe('Just now')
    await widget().getByRole('button', { name: 'Back' }).click()
  })

  it('reactivates the triggered alert', async () => {
    await card().hover()
    const put = page.waitForRequest((r) => /\/app\/alerts\/\d+(\?|$)/.test(r.url()) && r.method() === 'PUT')
    await card().getByRole('button', { name: 'Reactivate alert' }).click()
    expect((await put).postDataJSON()).toEqual({ status: 0 })
    await expect.poll(() => card().locator('[data-status-badge]').textContent()).toBe('Active')
    await page.reload()
    await card().waitFor()
    expect(await card().locator('[data-status-badge]').textContent()).toBe('Active')
  })

  it('leaves no console errors', () => {
    expect(opened.errors).toEqual([])
  })
})
