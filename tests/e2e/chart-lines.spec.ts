import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { chartProbe } from './support/chartProbe'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// Position and alert lines of the trade workspace's chart in the product,
// against the local server with its price feed paused.
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let accountId = 0
let eurusdId = 0
let orderId = 0
const sent: Request[] = []

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const canvas = () => chart().getByTestId('chart-canvas')
const probe = chartProbe(() => page, chart)
const lines = () => probe('priceLines')
const priceY = (price: number) => probe('priceY', price)
// A push can rescale the price axis a frame later: read a level's y only once
// two reads a little apart agree, or a click meant for one line lands on another.
async function settledY(price: number): Promise<number> {
  let last: number | null = null
  await expect.poll(async () => {
    const y = await priceY(price)
    const same = y !== null && last !== null && Math.abs(y - last) < 0.5
    last = y
    return same
  }, { interval: 150, timeout: 10_000 }).toBe(true)
  return last!
}
const lineTitled = async (start: string) => (await lines()).find((l) => l.title.startsWith(start)) ?? null
const slTpPatches = () => sent.filter((r) => r.method() === 'PATCH' && /\/app\/positions\/\d+\/sltp$/.test(new URL(r.url()).pathname))
const orderPuts = (id: number) => sent.filter((r) => r.method() === 'PUT' && new URL(r.url()).pathname === `/app/orders/${id}`)
const alertPuts = (id: number) => sent.filter((r) => r.method() === 'PUT' && new URL(r.url()).pathname === `/app/alerts/${id}`)

const tick = (bid: number, ask: number) => api('POST', '/test-control/tick', { symbol: 'EURUSD', bid, ask })
const buy = () =>
  api<{ position_id: number }>('POST', '/orders', {
    account_id: accountId, symbol_id: eurusdId, side: 0, type: 0, tif: 0, qty: '0.10',
    limit_price: null, stop_price: null, stop_loss: null, take_profit: null,
  })
const openPositions = async () => (await api<{ positions: { id: number; avg_price: string | number }[] }>('GET', `/positions?account_id=${accountId}&open_only=true`)).positions

// Presses at `from`, moves to `to` and releases, inside the plot.
async function drag(fromPrice: number, toPrice: number): Promise<void> {
  const box = (await canvas().boundingBox())!
  const x = box.x + box.width / 3
  const y0 = await settledY(fromPrice)
  const y1 = await settledY(toPrice)
  for (const y of [y0, y1]) expect(y > box.y && y < box.y + box.height, `${fromPrice} and ${toPrice} in view`).toBe(true)
  await page.mouse.move(x, y0)
  await page.mouse.down()
  await page.mouse.move(x, y1, { steps: 6 })
  await page.mouse.up()
}

beforeAll(async () => {
  const trader = await traderApi('10001')
  api = trader.api
  accountId = trader.accountId
  eurusdId = trader.symbolId('EURUSD')
  await api('POST', '/test-control/feed', { paused: true })
  await tick(1.0999, 1.1)
  // Working before the chart loads the account's pending orders; far above the price, it does not fill.
  const order = await api<{ id: number; order_id?: number }>('POST', '/orders', {
    account_id: accountId, symbol_id: eurusdId, side: 1, type: 1, tif: 0, qty: '0.10',
    limit_price: '1.10200', stop_price: null, stop_loss: null, take_profit: null,
  })
  orderId = order.id ?? order.order_id!
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => sent.push(r))
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('chart lines', () => {
  let positionId = 0

  it('shows a buy position\'s entry and, expanded, faded default levels 0.07% away', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    // Sign-in builds the workspace and loads the first snapshot, which a loaded machine is slow at.
    await chart().getByTestId('chart-badge').waitFor({ timeout: 45_000 })
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    expect(await chart().getByTestId('chart-badge').textContent()).toBe('EURUSD · 1m')
    // Fills come at the account's effective ask: find its offset, then buy at 1.10000.
    await tick(1.0999, 1.1)
    const first = await buy()
    const offset = Number((await openPositions()).find((p) => p.id === first.position_id)!.avg_price) - 1.1
    await api('POST', `/positions/close-all?account_id=${accountId}`)
    await tick(1.0999 - offset, 1.1 - offset)
    positionId = (await buy()).position_id
    expect(Number((await openPositions()).find((p) => p.id === positionId)!.avg_price)).toBeCloseTo(1.1, 5)
    // The price moves up: its bid (what the server checks a buy's stop against) is at least 1.10000.
    await tick(1.101, 1.1011)
    await expect.poll(async () => (await probe('lastBar'))?.close).toBeCloseTo(1.10105, 5)

    await expect.poll(() => lineTitled('BUY 0.1')).not.toBeNull()
    const entry = (await lineTitled('BUY 0.1'))!
    expect(entry.price).toBeCloseTo(1.1, 5)
    expect(entry.color).toBe('#3B82F6')
    expect(await lineTitled('🛑')).toBeNull()

    // A click on the entry line expands it.
    const box = (await canvas().boundingBox())!
    await page.mouse.click(box.x + box.width / 3, await settledY(1.1))
    await expect.poll(() => lineTitled('🛑 Set SL (drag to set)')).not.toBeNull()
    const sl = (await lineTitled('🛑 Set SL (drag to set)'))!
    const tp = (await lineTitled('✅ Set TP (drag to set)'))!
    expect(sl.price.toFixed(5)).toBe('1.09923')
    expect(tp.price.toFixed(5)).toBe('1.10077')
    expect([sl.color, tp.color]).toEqual(['#EF444466', '#10B98166'])
    // The library's dashed style.
    expect([sl.lineStyle, tp.lineStyle]).toEqual([2, 2])
  })

  it('refuses a buy stop loss dropped above the current price and sends nothing', async () => {
    const before = slTpPatches().length
    await drag(1.09923, 1.103)
    const toast = page.locator('[data-toast-id]', { hasText: 'Stop Loss para BUY debe estar por debajo del precio actual' })
    await expect.poll(() => toast.count()).toBe(1)
    expect(await toast.textContent()).toContain('Posición inválida')
    await expect.poll(async () => (await lineTitled('🛑'))?.price.toFixed(5)).toBe('1.09923')
    // nor later
    await page.waitForTimeout(300)
    expect(slTpPatches().length).toBe(before)
  })

  it('sends only the stop loss, as text, for a drop below the price, and shows it set', async () => {
    const before = slTpPatches().length
    await drag(1.09923, 1.0996)
    await expect.poll(() => slTpPatches().length).toBe(before + 1)
    const request = slTpPatches()[before]
    expect(new URL(request.url()).pathname).toBe(`/app/positions/${positionId}/sltp`)
    const body = request.postDataJSON() as Record<string, unknown>
    expect(Object.keys(body)).toEqual(['stop_loss'])
    expect(typeof body.stop_loss).toBe('string')
    expect(Number(body.stop_loss)).toBeCloseTo(1.0996, 4)
    await expect.poll(async () => page.locator('[data-toast-id]', { hasText: `Stop Loss updated to ${body.stop_loss}` }).count()).toBe(1)
    // The server's push redraws it with the loss at that level.
    await expect.poll(async () => (await lineTitled('SL '))?.title).toMatch(/^SL 1\.099\d\d ≈-\$\d+\.\d\d$/)
    const set = (await lineTitled('SL '))!
    expect([set.color, set.lineStyle]).toEqual(['#EF4444', 0])
    expect(Number((await openPositions()).find((p) => p.id === positionId)!.avg_price)).toBeCloseTo(1.1, 5)
  })

  it('redraws a level set in the positions grid, shows the levels again on "Mostrar en Gráfico", and sends a dragged take profit', async () => {
    const grid = page.locator('[data-testid="positions-widget"]')
    const row = grid.locator('.ag-center-cols-container .ag-row').filter({ has: page.locator('[col-id="ticket"]', { hasText: new RegExp(`^${positionId}$`) }) })
    const rowMenu = async (item: string) => {
      await row.locator('[col-id="symbol"]').click({ button: 'right' })
      await page.locator('[data-zarn-context-menu]').getByText(item, { exact: true }).click()
    }
    await rowMenu('Editar SL/TP')
    const dialog = page.locator('[data-testid="sltp-dialog"]')
    await dialog.locator('input[name="take_profit"]').fill('1.10300')
    await dialog.getByRole('button', { name: 'Actualizar' }).click()
    await dialog.waitFor({ state: 'hidden' })
    // Still expanded from the last case: the server's push draws the new level set.
    await expect.poll(async () => (await lineTitled('TP '))?.title).toMatch(/^TP 1\.10300 ≈\+\$\d+\.\d\d$/)
    const tp = (await lineTitled('TP '))!
    expect([tp.price.toFixed(5), tp.color, tp.lineStyle]).toEqual(['1.10300', '#10B981', 0])
    expect((await lineTitled('SL '))!.title).toMatch(/^SL 1\.099\d\d /)

    // A click on the entry folds the levels away; the grid's "Mostrar en Gráfico" brings them back.
    const box = (await canvas().boundingBox())!
    await page.mouse.click(box.x + box.width / 3, await settledY(1.1))
    await expect.poll(async () => [await lineTitled('SL '), await lineTitled('TP ')]).toEqual([null, null])
    expect((await lineTitled('BUY 0.1'))!.price).toBeCloseTo(1.1, 5)
    await rowMenu('Mostrar en Gráfico')
    await expect.poll(async () => (await lineTitled('TP '))?.price.toFixed(5)).toBe('1.10300')
    expect(await lineTitled('SL ')).not.toBeNull()

    const before = slTpPatches().length
    await drag(1.103, 1.1025)
    await expect.poll(() => slTpPatches().length).toBe(before + 1)
    const body = slTpPatches()[before].postDataJSON() as Record<string, unknown>
    expect(Object.keys(body)).toEqual(['take_profit'])
    expect(Number(body.take_profit)).toBeCloseTo(1.1025, 4)
    await expect.poll(async () => (await lineTitled('TP '))?.title.split(' ')[1]).toBe(body.take_profit)
    // Folded again, so that its levels lie under none of the lines the next cases drag.
    await page.mouse.click(box.x + box.width / 3, await settledY(1.1))
    await expect.poll(() => lineTitled('TP ')).toBeNull()
  })

  it('draws a working order\'s entry dashed, and checks its levels against the entry before sending', async () => {
    const entry = (await lineTitled('LIMIT SELL 1.10200'))!
    expect([entry.color, entry.lineStyle]).toEqual(['#F59E0B', 2])
    const box = (await canvas().boundingBox())!
    await page.mouse.click(box.x + box.width / 3, await settledY(1.102))
    const unsetSl = async () => (await lines()).find((l) => l.title === '🛑 Set SL (drag to set)' && l.price > 1.102) ?? null
    await expect.poll(unsetSl).not.toBeNull()
    expect((await unsetSl())!.price.toFixed(5)).toBe('1.10277')

    await drag(1.10277, 1.1016)
    await expect.poll(() => page.locator('[data-toast-id]', { hasText: 'Stop Loss para SELL debe estar encima del precio de entrada' }).count()).toBe(1)
    await expect.poll(async () => (await unsetSl())?.price.toFixed(5)).toBe('1.10277')
    expect(orderPuts(orderId)).toHaveLength(0)

    await drag(1.10277, 1.103)
    await expect.poll(() => orderPuts(orderId).length).toBe(1)
    const body = orderPuts(orderId)[0].postDataJSON() as Record<string, unknown>
    expect(Object.keys(body)).toEqual(['stop_loss'])
    expect(Number(body.stop_loss)).toBeCloseTo(1.103, 4)
    // The reloaded order draws its set level.
    await expect.poll(async () => (await lines()).find((l) => l.title === `SL ${body.stop_loss}`)?.lineStyle).toBe(0)
  })

  it('saves two drags of an alert line within 300 ms as one update of the last target', async () => {
    const alert = await api<{ id: number }>('POST', '/alerts', {
      symbol_id: eurusdId, condition: 1, target_price: '1.10450', trigger_mode: 0, name: 'Lines', notify_app: true, notify_push: false, notify_email: false,
    })
    // Opening the alerts list with an alert of the symbol shows their lines.
    await trade().getByTestId('alerts-trigger').click()
    await expect.poll(() => page.getByTestId('alerts-panel').textContent()).toContain('Lines')
    await page.keyboard.press('Escape')
    await expect.poll(() => page.getByTestId('alerts-panel').count()).toBe(0)
    await expect.poll(() => lineTitled('🔔 ▲ Lines: 1.1045')).not.toBeNull()
    expect((await lineTitled('🔔'))!.lineWidth).toBe(1)

    // Both drags in one go, so that the second surely drops within 300 ms of the first;
    // between them the chart draws the line where the first left it, to be picked up there.
    // Above the other lines of the file, so that the presses take none of them.
    const box = (await canvas().boundingBox())!
    const x = box.x + box.width / 3
    const [y0, y1, y2] = [(await settledY(1.1045))!, (await priceY(1.1043))!, (await priceY(1.1041))!]
    for (const y of [y0, y2]) expect(y > box.y && y < box.y + box.height, 'the alert\'s levels in view').toBe(true)
    const apart = await page.evaluate(async ({ x, ys }) => {
      const target = document.elementFromPoint(x, ys[0])!
      const fire = (type: string, y: number) =>
        target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, buttons: type === 'mouseup' ? 0 : 1, bubbles: true, cancelable: true }))
      const drops: number[] = []
      for (const [from, to] of [[ys[0], ys[1]], [ys[1], ys[2]]]) {
        if (drops.length) await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
        fire('mousedown', from)
        fire('mousemove', (from + to) / 2)
        fire('mousemove', to)
        fire('mouseup', to)
        drops.push(performance.now())
      }
      return drops[1] - drops[0]
    }, { x, ys: [y0, y1, y2] })
    expect(apart).toBeLessThan(300)
    await expect.poll(() => alertPuts(alert.id).length).toBeGreaterThan(0)
    const target = (alertPuts(alert.id)[0].postDataJSON() as { target_price: string }).target_price
    // The saved alert comes back and its line is drawn again at the new target:
    // by then an update of each drag would have been sent too.
    await expect.poll(async () => (await lineTitled('🔔 ▲ Lines:'))?.title).toBe(`🔔 ▲ Lines: ${target}`)
    expect(alertPuts(alert.id)).toHaveLength(1)
    expect(target).toMatch(/^1\.104\d$/)
    expect(Number(target)).toBeCloseTo(1.1041, 3)
  })

  it('switches the ask/bid and position lines from the context menu, storing the position switch', async () => {
    const menu = async (item: string) => {
      await canvas().click({ button: 'right', position: { x: 200, y: 60 } })
      await page.locator('[data-zarn-context-menu]').getByText(item, { exact: true }).click()
    }
    await menu('Mostrar Ask/Bid')
    await expect.poll(async () => (await lines()).filter((l) => /^(Ask|Bid) 1\.\d{5}$/.test(l.title)).length).toBe(2)
    await menu('Ocultar posiciones')
    await expect.poll(() => lineTitled('BUY 0.1')).toBeNull()
    expect(await page.evaluate(() => localStorage.getItem('vavediv:chart-show-positions'))).toBe('0')
    await menu('Ocultar Ask/Bid')
    await expect.poll(() => lineTitled('Ask ')).toBeNull()
    await menu('Mostrar posiciones')
    await expect.poll(() => lineTitled('BUY 0.1')).not.toBeNull()
    expect(await page.evaluate(() => localStorage.getItem('vavediv:chart-show-positions'))).toBe('1')
  })
})
