import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { colourPixels } from './support/pixels'
import { pickDemoBroker, signIn, testVault } from './support/session'

// The chart minimap over the trade workspace's chart in the product, against the local server.
let browser: Browser
let opened: PageWithErrors
let page: Page
const snapshots: Request[] = []
const sent: { op?: string; topics?: string[] }[] = []

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const minimap = () => chart().getByTestId('chart-minimap')
const box = async (testId: string) => (await (testId === 'chart-widget' ? chart() : chart().getByTestId(testId)).boundingBox())!
const unsubscribed = () => sent.filter((f) => f.op === 'unsub').flatMap((f) => f.topics ?? [])
const risingPixels = () => colourPixels(minimap().getByTestId('minimap-chart'))

async function drag(testId: string, dx: number, dy: number): Promise<void> {
  const b = await box(testId)
  const from = { x: b.x + Math.min(20, b.width / 2), y: b.y + b.height / 2 }
  await page.mouse.move(from.x, from.y)
  await page.mouse.down()
  for (let i = 1; i <= 4; i++) await page.mouse.move(from.x + (dx * i) / 4, from.y + (dy * i) / 4)
  await page.mouse.up()
}

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.endsWith('/md/candles/snapshot')) snapshots.push(r)
  })
  page.on('websocket', (ws) => ws.on('framesent', (f) => {
    try {
      sent.push(JSON.parse(String(f.payload)))
    } catch {
      // not a frame of ours
    }
  }))
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('chart minimap', () => {
  it('shows 500 candles of the symbol in 1h in the chart\'s lower left', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await trade().getByTestId('toolbar-minimap').click()
    await minimap().waitFor()
    await chart().getByTestId('minimap-latest').waitFor()
    const asked = snapshots.map((r) => new URL(r.url()).searchParams).find((q) => q.get('timeframe') === '1h')!
    expect([asked.get('limit'), asked.get('symbol_id') ?? asked.get('symbol')]).toEqual(['500', expect.anything()])
    expect(await minimap().textContent()).toContain('EURUSD')
    await expect.poll(risingPixels).toBeGreaterThan(50)
    const area = await box('chart-widget')
    const m = await box('chart-minimap')
    expect(Math.round(m.x - area.x)).toBe(16)
    expect(Math.round(m.width)).toBe(280)
    // Its chart's height (160) and 48 px above the chart's lower edge.
    expect(Math.round(area.y + area.height - m.y)).toBe(160 + 48)
  })

  it('stays inside the chart when dragged past its edges and resizes within its bounds', async () => {
    const area = await box('chart-widget')
    await drag('minimap-header', 2000, 2000)
    let m = await box('chart-minimap')
    expect(Math.round(m.x + m.width)).toBeLessThanOrEqual(Math.round(area.x + area.width))
    expect(Math.round(m.y + m.height)).toBeLessThanOrEqual(Math.round(area.y + area.height))
    await drag('minimap-header', -3000, -3000)
    m = await box('chart-minimap')
    expect([Math.round(m.x), Math.round(m.y)]).toEqual([Math.round(area.x), Math.round(area.y)])

    await drag('minimap-resize', -500, -500)
    expect(Math.round((await box('chart-minimap')).width)).toBe(220)
    expect(Math.round((await box('minimap-chart')).height)).toBe(120)
    await drag('minimap-resize', 900, 900)
    expect(Math.round((await box('chart-minimap')).width)).toBe(600)
    expect(Math.round((await box('minimap-chart')).height)).toBe(500)
  })

  it('in 4h unsubscribes its 1h candles and leaves the main chart\'s alone', async () => {
    await chart().getByTestId('minimap-tf-4h').click()
    await expect.poll(() => unsubscribed().some((t) => t.endsWith(':EURUSD:1h'))).toBe(true)
    expect(unsubscribed().filter((t) => t.endsWith(':1m'))).toEqual([])
    await expect.poll(() => snapshots.some((r) => new URL(r.url()).searchParams.get('timeframe') === '4h')).toBe(true)
    expect(await chart().getByTestId('chart-badge').textContent()).toBe('EURUSD · 1m')
  })

  it('closes with its button, and the toolbar opens it again', async () => {
    await chart().getByTestId('minimap-close').click()
    await minimap().waitFor({ state: 'detached' })
    await expect.poll(() => unsubscribed().some((t) => t.endsWith(':EURUSD:4h'))).toBe(true)
    // The chart reported its minimap off: one click on the toolbar shows it again.
    await trade().getByTestId('toolbar-minimap').click()
    await minimap().waitFor()
    expect(opened.errors).toEqual([])
  })
})
