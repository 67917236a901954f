import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { chartProbe } from './support/chartProbe'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// The chart of the product's trade workspace, driven from its toolbars, against the local server.
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let positionId = 0
const snapshots: Request[] = []

const server = inject('serverUrl')

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const probe = chartProbe(() => page, chart)
const bars = () => probe('bars')
const panes = () => probe('panes')
const pagingRequests = () => snapshots.filter((r) => new URL(r.url()).searchParams.has('before'))

// Where the side toolbar lists each indicator used here.
const CATEGORY: Record<string, string> = { sma: 'trend', rsi: 'momentum', macd: 'momentum', atr: 'volatility', volumeProfile: 'volume' }
const flyout = () => trade().getByTestId('toolbar-flyout')
async function toggleIndicator(id: string): Promise<void> {
  await trade().locator(`[data-category="${CATEGORY[id]}"]`).click()
  await flyout().locator(`[data-entry="${id}"]`).click()
}
async function configure(id: string): Promise<void> {
  await trade().locator(`[data-category="${CATEGORY[id]}"]`).click()
  await flyout().locator(`[data-configure-entry="${id}"]`).click()
}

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
  const box = (await chart().getByTestId('chart-canvas').boundingBox())!
  const y = box.y + box.height / 2
  await page.mouse.move(box.x + 60, y)
  await page.mouse.down()
  await page.mouse.move(box.x + 60 + px, y, { steps: 8 })
  await page.mouse.up()
}

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.endsWith('/md/candles/snapshot')) snapshots.push(r)
  })
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('chart widget', () => {
  it('shows a snapshot of 1000 candles once signed in', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    // Sign-in builds the workspace and loads the first snapshot, which a loaded machine is slow at.
    await chart().getByTestId('chart-badge').waitFor({ timeout: 45_000 })
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    const first = snapshots[0]
    expect(new URL(first.url()).searchParams.get('limit')).toBe('1000')
    // All 1000 fit the view at first, which pages one more block in at once.
    await expect.poll(bars).toBeGreaterThanOrEqual(1000)
    await expect.poll(() => chart().getByTestId('chart-badge').textContent()).toBe('EURUSD · 1m')
  })

  it('moves the last bar with a forming candle push', async () => {
    await control('/feed', { paused: true })
    const before = (await probe('lastBar'))!
    const mid = Number((before.close + 0.0025).toFixed(5))
    await control('/tick', { symbol: 'EURUSD', bid: mid - 0.00005, ask: mid + 0.00005 })
    await expect.poll(async () => (await probe('lastBar'))?.close).toBeCloseTo(mid, 5)
    const after = (await probe('lastBar'))!
    expect(after.time).toBeGreaterThanOrEqual(before.time)
    expect(after.high).toBeGreaterThanOrEqual(mid - 1e-9)
  })

  it('pages older history in once when the view nears the oldest bar', async () => {
    // The fitted first view pages one block in at once: that block is on the chart first.
    await expect.poll(async () => pagingRequests().length).toBe(1)
    await pagingRequests()[0].response()
    await expect.poll(bars).toBeGreaterThanOrEqual(2000)
    const held = await bars()
    const already = pagingRequests().length
    for (let i = 0; i < 12 && pagingRequests().length === already; i++) await dragRight(700)
    // The 1000 one-minute bars before the oldest one held come in front. (Each bar that
    // closed since the list was last shown dropped the list's oldest bar, which the chart
    // still shows: its count alone is not what paging added.)
    const asked = new URL(pagingRequests()[already].url()).searchParams.get('before')!
    const before = /^\d+$/.test(asked) ? Number(asked) : Date.parse(asked)
    await expect.poll(async () => (await probe('firstBar'))?.time).toBe((before - 1000 * 60_000) / 1000)
    expect(await bars()).toBeGreaterThanOrEqual(held + 999)
    await dragRight(200)
    await dragRight(200)
    // with older bars in hand, no further block is asked for
    await page.waitForTimeout(500)
    expect(pagingRequests().length).toBe(already + 1)
  })

  it('keeps a price scale the trader moved when a bar closes', async () => {
    const axis = await probe('priceAxis')
    // Dragging the price axis squeezes the scale and turns its fit to the bars off.
    await page.mouse.move(axis.x, axis.y - 80)
    await page.mouse.down()
    await page.mouse.move(axis.x, axis.y + 40, { steps: 8 })
    await page.mouse.up()
    await expect.poll(async () => (await probe('priceAxis')).autoScale).toBe(false)
    const forming = (await probe('lastBar'))!
    const y = await probe('priceY', forming.close)
    // A tick in the next minute closes the forming bar, far enough off that a fit would move the scale.
    const mid = Number((forming.close + 0.02).toFixed(5))
    await control('/tick', { symbol: 'EURUSD', bid: mid - 0.00005, ask: mid + 0.00005, ts: (forming.time + 60) * 1000 })
    await expect.poll(async () => (await probe('lastBar'))?.time).toBe(forming.time + 60)
    // a fit after the close would have moved the scale by now
    await page.waitForTimeout(300)
    expect((await probe('priceAxis')).autoScale).toBe(false)
    expect(await probe('priceY', forming.close)).toBe(y)
  })

  it('gives each panel indicator its own pane, also when one is removed and added again', async () => {
    const distinct = async () => {
      const map = await probe('indicatorPanes')
      const all = Object.values(map).flat()
      return { types: Object.keys(map).sort(), panes: new Set(Object.values(map).map((p) => p[0])).size, mainUsed: all.includes(0), oneEach: Object.values(map).every((p) => new Set(p).size === 1) }
    }
    for (const id of ['atr', 'rsi', 'macd']) await toggleIndicator(id)
    await expect.poll(panes).toBe(4)
    expect(await distinct()).toEqual({ types: ['atr', 'macd', 'rsi'], panes: 3, mainUsed: false, oneEach: true })
    await toggleIndicator('rsi')
    await expect.poll(panes).toBe(3)
    await toggleIndicator('rsi')
    await expect.poll(panes).toBe(4)
    expect(await distinct()).toEqual({ types: ['atr', 'macd', 'rsi'], panes: 3, mainUsed: false, oneEach: true })
    // The profile draws on the candles and takes no pane.
    await toggleIndicator('volumeProfile')
    await expect.poll(() => trade().locator('[data-chip="volumeProfile"]').count()).toBe(1)
    expect(await panes()).toBe(4)
  })

  it('draws each panel line past its closed points up to the forming bar', async () => {
    // Back at the newest bars at the default bar spacing (a double click on the time scale
    // resets it), the forming bar's segment is wide enough to sample.
    const box = (await chart().getByTestId('chart-canvas').boundingBox())!
    await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height - 8)
    for (const type of ['rsi', 'atr', 'macd']) {
      await expect.poll(async () => (await probe('liveSegment', type))?.width ?? 0, type).toBeGreaterThanOrEqual(5)
      await expect.poll(async () => (await probe('liveSegment', type))?.drawn, type).toBe(true)
    }
  })

  it('re-applies a setting from the indicator dialog, which opens at the defaults', async () => {
    const points = () => probe('seriesPoints', 'sma')
    await toggleIndicator('sma')
    const held = await bars()
    // SMA 20 over the closed bars; the forming bar's value is drawn beside them.
    await expect.poll(points).toBe(held - 20)
    await configure('sma')
    const dialog = page.getByTestId('indicator-config-dialog')
    await expect.poll(() => dialog.getByText('Configure SMA').isVisible()).toBe(true)
    const period = dialog.locator('input[data-field="period"]')
    expect(await period.inputValue()).toBe('20')
    await period.fill('50')
    await period.press('Tab')
    await page.getByTestId('indicator-config-apply').click()
    await expect.poll(points).toBe(held - 50)
    // Opening again, from the indicator's chip, shows the default period, not the chart's current one.
    await trade().locator('[data-chip="sma"] [title="Configure"]').click()
    await expect.poll(() => period.inputValue()).toBe('20')
    await page.getByTestId('indicator-config-cancel').click()
    await expect.poll(points).toBe(held - 50)
  })

  it('floats the one-click panel while it is switched on', async () => {
    await trade().getByTestId('toolbar-one-click').click()
    const panel = chart().getByTestId('one-click-panel')
    await expect.poll(() => panel.isVisible()).toBe(true)
    await trade().getByTestId('toolbar-one-click').click()
    await expect.poll(() => panel.count()).toBe(0)
  })

  it('switches symbol from the symbol book: reloads, tells the toolbar, keeps the indicators', async () => {
    const loads = snapshots.length
    await page.locator('[data-panel-id="left"] [data-testid="symbol-row"][data-code="GBPUSD"]').dblclick()
    await expect.poll(() => chart().getByTestId('chart-badge').textContent()).toBe('GBPUSD · 1m')
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await expect.poll(() => trade().getByTestId('symbol-trigger').textContent()).toContain('GBP/USD')
    await expect.poll(() => snapshots.slice(loads).some((r) => new URL(r.url()).searchParams.get('limit') === '1000')).toBe(true)
    await expect.poll(async () => Object.keys(await probe('indicatorPanes')).sort()).toEqual(['atr', 'macd', 'rsi'])
    expect(await panes()).toBe(4)
  })

  it('shows a position double-clicked in the positions widget: switches, and once ready expands its lines', async () => {
    const trader = await traderApi('10001')
    api = trader.api
    positionId = (await api<{ position_id: number }>('POST', '/orders', {
      account_id: trader.accountId, symbol_id: trader.symbolId('EURUSD'), side: 0, type: 0, tif: 0, qty: '0.10',
      limit_price: null, stop_price: null, stop_loss: null, take_profit: null,
    })).position_id
    const row = page.locator('[data-testid="positions-widget"] .ag-row', { hasText: String(positionId) }).first()
    await row.waitFor()
    await row.dblclick()
    await expect.poll(() => chart().getByTestId('chart-badge').textContent()).toBe('EURUSD · 1m')
    await expect.poll(async () => (await probe('priceLines')).map((l) => l.title)).toContain('🛑 Set SL (drag to set)')
    expect(opened.errors).toEqual([])
  })

  it('ships the chart library\'s licence notice with the product', async () => {
    // Read by the page from where it is served: in WebKitGTK, the host's own resources.
    const text = await page.evaluate(async () => (await fetch('/NOTICE.txt')).text())
    expect(text).toContain('Lightweight Charts')
    expect(text).toContain('Apache License, Version 2.0')
  })
})
