import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// A trader of its own, so the other specs' orders never show here.
const LOGIN = '10002'

let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let accountId = 0
let eurusdId = 0

const ordersPanel = () => page.locator('[data-testid="orders-widget"]')
const orderRow = (id: number) => ordersPanel().locator('.ag-center-cols-container .ag-row').filter({ hasText: `#${id}` })

beforeAll(async () => {
  const trader = await traderApi(LOGIN)
  api = trader.api
  accountId = trader.accountId
  eurusdId = trader.symbolId('EURUSD')
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('pending orders against the local server', () => {
  let orderId = 0

  it('lists a limit order placed for the account, with the symbol\'s digits', async () => {
    const order = await api<{ id: number; order_id?: number }>('POST', '/orders', {
      account_id: accountId, symbol_id: eurusdId, side: 0, type: 1, tif: 0, qty: '0.10',
      limit_price: '0.95123', stop_price: null, stop_loss: null, take_profit: null,
    })
    orderId = order.id ?? order.order_id!
    expect(orderId).toBeGreaterThan(0)

    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await page.locator('[data-panel-id="bottom-right"] .tab-bar .tab', { hasText: 'orders' }).click()
    await expect.poll(() => orderRow(orderId).count(), { timeout: 15_000 }).toBe(1)
    const row = orderRow(orderId)
    expect(await row.locator('[data-testid="order-limit_price"]').textContent()).toBe('0.95123')
    expect(await row.textContent()).toContain('Limit')
    expect(await row.textContent()).toContain('BUY')
  })

  it('refuses a buy limit above the ask in the dialog, then saves a valid price', async () => {
    await orderRow(orderId).locator('[data-testid="modify-order"]').click()
    const dialog = page.locator('[data-testid="modify-order-dialog"]')
    await dialog.waitFor()
    // The dialog holds the symbol's ticks while open: the live ask arrives.
    await expect.poll(() => dialog.locator('[data-testid="modify-ask"]').textContent(), { timeout: 15_000 }).not.toBe('0.00000')
    const ask = Number(await dialog.locator('[data-testid="modify-ask"]').textContent())
    expect(ask).toBeGreaterThan(0.5)

    const limit = dialog.locator('input[name="limit_price"]')
    const save = dialog.getByRole('button', { name: 'Guardar cambios' })
    expect(await save.isDisabled()).toBe(true)
    await limit.fill((ask + 0.01).toFixed(5))
    await expect.poll(() => dialog.textContent()).toMatch(/Limit BUY debe estar por debajo del Ask \(\d\.\d{5}\)/)
    expect(await save.isDisabled()).toBe(true)

    await limit.fill('0.96')
    await expect.poll(() => save.isDisabled()).toBe(false)
    const sent = page.waitForRequest((r) => r.method() === 'PUT' && r.url().includes(`/app/orders/${orderId}`))
    await save.click()
    expect((await sent).postDataJSON()).toEqual({ limit_price: '0.96000' })
    await dialog.waitFor({ state: 'hidden' })
    await expect.poll(() => orderRow(orderId).locator('[data-testid="order-limit_price"]').textContent()).toBe('0.96000')
    const stored = await api<any[]>('GET', '/orders?status=ACCEPTED&type=LIMIT')
    expect(Number(stored.find((o) => o.id === orderId).limit_price)).toBeCloseTo(0.96, 8)
  })

  it('cancels the order from its dialog and the row leaves the grid', async () => {
    await orderRow(orderId).locator('[data-testid="cancel-order"]').click()
    const dialog = page.locator('[data-testid="cancel-order-dialog"]')
    await dialog.waitFor()
    expect(await dialog.textContent()).toContain(`Cancelar orden #${orderId}`)
    await dialog.getByRole('button', { name: 'Cancelar orden' }).click()
    await dialog.waitFor({ state: 'hidden' })
    await expect.poll(() => orderRow(orderId).count()).toBe(0)
    expect(await ordersPanel().textContent()).toContain('No pending orders')
    const stored = await api<any[]>('GET', '/orders?status=ACCEPTED&type=LIMIT')
    expect(stored.some((o) => o.id === orderId)).toBe(false)
    expect(opened.errors.filter((e) => !/favicon|ERR_|status of 4\d\d/.test(e))).toEqual([])
  })
})
