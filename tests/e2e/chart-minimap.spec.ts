import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// The chart minimap over a chart of chart.html (the development build's chart
// with stand-ins for the toolbars), against the local server.
let browser: Browser
let opened: PageWithErrors
let page: Page
const snapshots: Request[] = []
const sent: { op?: string; topics?: string[] }[] = []

const minimap = () => page.getByTestId('chart-minimap')
const box = async (testId: string) => (await page.getByTestId(testId).boundingBox())!
const unsubscribed = () => sent.filter((f) => f.op === 'unsub').flatMap((f) => f.topics ?? [])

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
  opened = await openPage(browser, inject('galleryUrl') + '/chart.html', { initScript: testVault })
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
    await expect.poll(() => page.getByTestId('chart-widget').getAttribute('data-ready')).toBe('true')
    await page.getByTestId('minimap-toggle').click()
    await minimap().waitFor()
    await page.getByTestId('minimap-latest').waitFor()
    const asked = snapshots.map((r) => new URL(r.url()).searchParams).find((q) => q.get('timeframe') === '1h')!
    expect([asked.get('limit'), asked.get('symbol_id') ?? asked.get('symbol')]).toEqual(['500', expect.anything()])
    expect(await minimap().textContent()).toContain('EURUSD')
    const chart = await box('chart-widget')
    const m = await box('chart-minimap')
    expect(Math.round(m.x - chart.x)).toBe(16)
    expect(Math.round(m.width)).toBe(280)
    expect(Math.round(chart.y + chart.height - (m.y + m.height))).toBeGreaterThanOrEqual(40)
  })

  it('stays inside the chart when dragged past its edges and resizes within its bounds', async () => {
    const chart = await box('chart-widget')
    await drag('minimap-header', 2000, 2000)
    let m = await box('chart-minimap')
    expect(Math.round(m.x + m.width)).toBeLessThanOrEqual(Math.round(chart.x + chart.width))
    expect(Math.round(m.y + m.height)).toBeLessThanOrEqual(Math.round(chart.y + chart.height))
    await drag('minimap-header', -3000, -3000)
    m = await box('chart-minimap')
    expect([Math.round(m.x), Math.round(m.y)]).toEqual([Math.round(chart.x), Math.round(chart.y)])

    await drag('minimap-resize', -500, -500)
    expect(Math.round((await box('minimap-chart')).width)).toBe(220)
    expect(Math.round((await box('minimap-chart')).height)).toBe(120)
    await drag('minimap-resize', 900, 900)
    expect(Math.round((await box('minimap-chart')).width)).toBe(600)
    expect(Math.round((await box('minimap-chart')).height)).toBe(500)
  })

  it('in 4h unsubscribes its 1h candles and leaves the main chart\'s alone', async () => {
    await page.getByTestId('minimap-tf-4h').click()
    await expect.poll(() => unsubscribed().some((t) => t.endsWith(':EURUSD:1h'))).toBe(true)
    expect(unsubscribed().filter((t) => t.endsWith(':1m'))).toEqual([])
    await expect.poll(() => snapshots.some((r) => new URL(r.url()).searchParams.get('timeframe') === '4h')).toBe(true)
    expect(await page.getByTestId('chart-badge').textContent()).toContain('EURUSD · 1m')
  })

  it('closes with its button and reports the minimap off', async () => {
    await page.getByTestId('minimap-close').click()
    await minimap().waitFor({ state: 'detached' })
    expect(await page.getByTestId('chart-events').textContent()).toContain('chart:minimap-status {"chartId":0,"enabled":false}')
    expect(unsubscribed().some((t) => t.endsWith(':EURUSD:4h'))).toBe(true)
    expect(opened.errors).toEqual([])
  })
})
