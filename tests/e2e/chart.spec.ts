import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// One chart widget (chart.html of the development build: the widget with
// stand-ins for the toolbars that send it their bus events) against the
// local server.
let browser: Browser
let opened: PageWithErrors
let page: Page
const snapshots: Request[] = []

const server = inject('serverUrl')

interface Bar { time: number; open: number; high: number; low: number; close: number }
interface Probe {
  bars(): number
  lastBar(): Bar | null
  panes(): number
  indicatorPanes(): Record<string, number[]>
  seriesPoints(type: string): number | null
}

const bars = () => page.evaluate(() => (window as unknown as { chartProbe: Probe }).chartProbe.bars())
const panes = () => page.evaluate(() => (window as unknown as { chartProbe: Probe }).chartProbe.panes())
const indicatorPanes = () => page.evaluate(() => (window as unknown as { chartProbe: Probe }).chartProbe.indicatorPanes())
const lastBar = () => page.evaluate(() => (window as unknown as { chartProbe: Probe }).chartProbe.lastBar())
const events = async () => ((await page.getByTestId('chart-events').textContent()) ?? '').split('\n').filter(Boolean)
const eventCount = async (name: string) => (await events()).filter((e) => e.startsWith(name + ' ')).length
const pagingRequests = () => snapshots.filter((r) => new URL(r.url()).searchParams.has('before'))

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${server}/test-control${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  expect(res.status, `${path} answered`).toBe(200)
}

// Drags the plot to the right: the view moves to older bars.
async function dragRight(px: number): Promise<void> {
  const box = (await page.getByTestId('chart-canvas').boundingBox())!
  const y = box.y + box.height / 2
  await page.mouse.move(box.x + 100, y)
  await page.mouse.down()
  await page.mouse.move(box.x + 100 + px, y, { steps: 8 })
  await page.mouse.up()
}

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('galleryUrl') + '/chart.html', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.endsWith('/md/candles/snapshot')) snapshots.push(r)
  })
})
afterAll(async () => {
  await control('/feed', { paused: false }).catch(() => {})
  await opened?.context.close()
  await browser?.close()
})

describe('chart widget', () => {
  it('shows a snapshot of 1000 candles and announces chart:ready', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await expect.poll(() => page.getByTestId('chart-widget').getAttribute('data-ready')).toBe('true')
    await expect.poll(() => eventCount('chart:ready')).toBe(1)
    expect((await events()).find((e) => e.startsWith('chart:ready '))).toContain('"symbolCode":"EURUSD"')
    const first = snapshots[0]
    expect(new URL(first.url()).searchParams.get('limit')).toBe('1000')
    // All 1000 fit the view at first, which pages one more block in at once.
    await expect.poll(bars).toBeGreaterThanOrEqual(1000)
    await expect.poll(() => page.getByTestId('chart-badge').textContent()).toContain('EURUSD · 1m')
  })

  it('moves the last bar with a forming candle push', async () => {
    await control('/feed', { paused: true })
    const before = (await lastBar())!
    const mid = Number((before.close + 0.0025).toFixed(5))
    await control('/tick', { symbol: 'EURUSD', bid: mid - 0.00005, ask: mid + 0.00005 })
    await expect.poll(async () => (await lastBar())?.close).toBeCloseTo(mid, 5)
    const after = (await lastBar())!
    expect(after.time).toBeGreaterThanOrEqual(before.time)
    expect(after.high).toBeGreaterThanOrEqual(mid - 1e-9)
  })

  it('pages older history in once when the view nears the oldest bar', async () => {
    // Let the paging that the fitted first view starts settle first.
    await expect.poll(async () => pagingRequests().length).toBeLessThanOrEqual(1)
    await page.waitForTimeout(500)
    const held = await bars()
    const already = pagingRequests().length
    for (let i = 0; i < 12 && pagingRequests().length === already; i++) await dragRight(700)
    await expect.poll(bars).toBe(held + 1000)
    await dragRight(200)
    await dragRight(200)
    await page.waitForTimeout(500)
    expect(pagingRequests().length).toBe(already + 1)
  })

  it('gives each panel indicator its own pane, also when one is removed and added again', async () => {
    const distinct = async () => {
      const map = await indicatorPanes()
      const all = Object.values(map).flat()
      return { types: Object.keys(map).sort(), panes: new Set(Object.values(map).map((p) => p[0])).size, mainUsed: all.includes(0), oneEach: Object.values(map).every((p) => new Set(p).size === 1) }
    }
    for (const id of ['atr', 'rsi', 'macd']) await page.locator(`[data-indicator="${id}"]`).click()
    await expect.poll(panes).toBe(4)
    expect(await distinct()).toEqual({ types: ['atr', 'macd', 'rsi'], panes: 3, mainUsed: false, oneEach: true })
    await page.locator('[data-indicator="rsi"]').click()
    await expect.poll(panes).toBe(3)
    await page.locator('[data-indicator="rsi"]').click()
    await expect.poll(panes).toBe(4)
    expect(await distinct()).toEqual({ types: ['atr', 'macd', 'rsi'], panes: 3, mainUsed: false, oneEach: true })
    // The profile draws on the candles and takes no pane.
    await page.locator('[data-indicator="volumeProfile"]').click()
    await expect.poll(async () => (await events()).at(-1)).toContain('volumeProfile')
    expect(await panes()).toBe(4)
  })

  it('re-applies a setting from the indicator dialog, which opens at the defaults', async () => {
    const points = () => page.evaluate(() => (window as unknown as { chartProbe: Probe }).chartProbe.seriesPoints('sma'))
    await page.locator('[data-indicator="sma"]').click()
    const held = await bars()
    await expect.poll(points).toBe(held - 19)
    await page.locator('[data-configure="sma"]').click()
    const dialog = page.getByTestId('indicator-config-dialog')
    await expect.poll(() => dialog.getByText('Configure SMA').isVisible()).toBe(true)
    const period = dialog.locator('input[data-field="period"]')
    expect(await period.inputValue()).toBe('20')
    await period.fill('50')
    await period.press('Tab')
    await page.getByTestId('indicator-config-apply').click()
    await expect.poll(points).toBe(held - 49)
    // Opening again shows the default period, not the chart's current one.
    await page.locator('[data-configure="sma"]').click()
    await expect.poll(() => period.inputValue()).toBe('20')
    await page.getByTestId('indicator-config-cancel').click()
    await expect.poll(points).toBe(held - 49)
  })

  it('floats the one-click panel while it is switched on and reports its closing', async () => {
    await page.getByTestId('one-click-toggle').click()
    const panel = page.getByTestId('chart-widget').getByTestId('one-click-panel')
    await expect.poll(() => panel.isVisible()).toBe(true)
    await page.getByTestId('one-click-toggle').click()
    await expect.poll(() => panel.count()).toBe(0)
  })

  it('switches symbol: reloads, announces it twice, keeps the indicators', async () => {
    const before = await eventCount('chart:symbol-changed')
    const ready = await eventCount('chart:ready')
    const loads = snapshots.length
    await page.locator('[data-symbol="GBPUSD"]').click()
    await expect.poll(() => page.getByTestId('chart-badge').textContent()).toContain('GBPUSD · 1m')
    await expect.poll(() => eventCount('chart:symbol-changed')).toBe(before + 2)
    await expect.poll(() => eventCount('chart:ready')).toBe(ready + 1)
    expect(snapshots.slice(loads).some((r) => new URL(r.url()).searchParams.get('limit') === '1000')).toBe(true)
    await expect.poll(async () => Object.keys(await indicatorPanes()).sort()).toEqual(['atr', 'macd', 'rsi'])
    expect(await panes()).toBe(4)
  })

  it('ships the chart library\'s licence notice with the product', async () => {
    const text = await (await fetch(inject('appUrl') + '/NOTICE.txt')).text()
    expect(text).toContain('Lightweight Charts')
    expect(text).toContain('Apache License, Version 2.0')
  })
})
