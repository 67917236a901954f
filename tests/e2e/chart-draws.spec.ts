import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { chartProbe } from './support/chartProbe'
import { RISING } from './support/pixels'
import { pickDemoBroker, signIn, testVault } from './support/session'

// What the trade tab's chart puts on screen, read from its canvases' pixels: the
// candles, an indicator's line in its own pane and a drawing. In WebKitGTK this
// runs in the product's own host under the locale its environment gives (the
// layer runs with LANG=C.UTF-8, where the engine reports the language "C").
let browser: Browser
let opened: PageWithErrors
let page: Page

const server = inject('serverUrl')
const FALLING = '#EF5350'

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const probe = chartProbe(() => page, chart)

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${server}/test-control${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  expect(res.status, `${path} answered`).toBe(200)
}

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the trade tab\'s chart on screen', () => {
  it('draws the candles in their rising and falling colours once signed in', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await chart().getByTestId('chart-badge').waitFor({ timeout: 45_000 })
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await expect.poll(() => probe('colourPixels', RISING, 0), { timeout: 20_000 }).toBeGreaterThan(500)
    expect(await probe('colourPixels', FALLING, 0)).toBeGreaterThan(500)
  })

  it('draws an RSI line in a pane of its own', async () => {
    await trade().locator('[data-category="momentum"]').click()
    await trade().getByTestId('toolbar-flyout').locator('[data-entry="rsi"]').click()
    await expect.poll(() => probe('panes')).toBe(2)
    const colour = (await probe('indicatorColour', 'rsi'))!
    expect(colour).toMatch(/^#[0-9a-f]{6}$/i)
    await expect.poll(() => probe('colourPixels', colour, 1)).toBeGreaterThan(100)
    expect(await probe('colourPixels', colour, 0)).toBe(0)
  })

  it('draws a trend line placed with two clicks', async () => {
    // A still price scale: no tick moves the picture between reading a point and pressing it.
    await control('/feed', { paused: true })
    const box = (await chart().getByTestId('chart-canvas').boundingBox())!
    await trade().locator('[data-category="lines"]').click()
    await trade().getByTestId('toolbar-flyout').locator('[data-entry="trendLine"]').click()
    // Two presses within 500 ms count as a double click on the chart.
    await page.waitForTimeout(600)
    await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.25)
    await page.waitForTimeout(600)
    await page.mouse.click(box.x + box.width * 0.6, box.y + box.height * 0.45)
    await expect.poll(async () => (await probe('drawings')).map((d) => d.type)).toEqual(['trendLine'])
    const [line] = await probe('drawings')
    const [from, to] = [(await probe('toPage', line.points[0].time!, line.points[0].price))!, (await probe('toPage', line.points[1].time!, line.points[1].price))!]
    await expect.poll(() => probe('segmentDrawn', from, to, String(line.style!.lineColor))).toBeGreaterThan(0.9)
    await control('/feed', { paused: false })
    expect(opened.errors).toEqual([])
  })
})
