import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { chartProbe } from './support/chartProbe'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// Chart templates in the product's trade workspace against the local server;
// a second push connection of the same trader syncs the drawings in.
const LOGIN = '10002'
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']
let bars: { ts: number; c: number }[] = []

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const probe = chartProbe(() => page, chart)
const panes = () => chart().locator('[data-testid="chart-canvas"] table tr').count()
const panel = () => trade().getByTestId('template-panel')
const card = (name: string) => panel().getByTestId('template-card').filter({ has: page.getByTestId('template-name').getByText(name, { exact: true }) })
const templateWrite = (method: string) =>
  page.waitForRequest((r) => r.method() === method && new URL(r.url()).pathname.startsWith('/app/charts/templates'), { timeout: 20_000 })
const drawingsOf = (r: Request) => ((r.postDataJSON() as { template_data: { drawings: { id: string; points: { time: number; price: number }[] }[] } }).template_data.drawings)

// A push connection of a trader in the page, and the frames it sends.
async function openSyncSocket(name: string, login: string): Promise<void> {
  const token = (await traderApi(login)).token
  const url = `${inject('serverUrl').replace(/^http/, 'ws')}/app/ws?token=${token}`
  await page.evaluate(({ name, url }) => new Promise<void>((resolve, reject) => {
    const ws = new WebSocket(url)
    ;(window as any)[name] = ws
    ws.onopen = () => resolve()
    ws.onerror = () => reject(new Error('sync socket failed'))
  }), { name, url })
}
const sync = (socket: string, action: string, symbol: string, payload: unknown) =>
  page.evaluate(({ socket, frame }) => (window as any)[socket].send(JSON.stringify(frame)), { socket, frame: { op: 'chart_sync', data: { action, symbol, payload } } })

const line = (id: string, k: number, shift = 0) => ({
  id, type: 'trendLine', style: {},
  points: [{ time: bars[k].ts / 1000, price: bars[k].c + shift }, { time: bars[k + 5].ts / 1000, price: bars[k + 5].c + shift }],
})

beforeAll(async () => {
  const trader = await traderApi(LOGIN)
  api = trader.api
  for (const t of await api<{ id: number }[]>('GET', '/charts/templates')) await api('DELETE', `/charts/templates/${t.id}`)
  const snapshot = await api<{ data: { timestamp: number; close: number }[] }>('GET', '/md/candles/snapshot?symbol=EURUSD&timeframe=1m&limit=60')
  bars = snapshot.data.map((b) => ({ ts: b.timestamp, c: b.close }))
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('chart templates', () => {
  it('saves the chart with the drawings synced to it, each added beside the others', async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await openSyncSocket('other', LOGIN)
    // The sync receiver is up once a synced indicator shows.
    const before = await panes()
    await sync('other', 'indicator_add', 'EURUSD', { type: 'rsi' })
    await expect.poll(panes).toBeGreaterThan(before)
    await sync('other', 'indicator_remove', 'EURUSD', { type: 'rsi' })
    await expect.poll(panes).toBe(before)
    await sync('other', 'drawing_add', 'EURUSD', line('trendLine_1_a', 10))
    await sync('other', 'drawing_add', 'EURUSD', line('trendLine_2_b', 30))

    await trade().getByTestId('toolbar-templates').click()
    await panel().getByText('No templates saved').waitFor()
    await panel().getByTestId('template-save-open').click()
    await panel().getByPlaceholder('Template name').fill('Two lines')
    const created = templateWrite('POST')
    await panel().getByTestId('template-save').click()
    const body = (await created).postDataJSON() as { name: string; symbol: string; timeframe: string; template_data: { preview?: string } }
    expect(body).toMatchObject({ name: 'Two lines', symbol: 'EURUSD', timeframe: '1m' })
    expect(body).not.toHaveProperty('description')
    expect(body.template_data.preview).toMatch(/^data:image\/jpeg;base64,/)
    expect(drawingsOf(await created).map((d) => d.id).sort()).toEqual(['trendLine_1_a', 'trendLine_2_b'])
    await card('Two lines').waitFor()
    expect(await panel().getByTestId('template-active').textContent()).toContain('Auto-save: Two lines')
  })

  it('saves the active template by itself after a drawing moved', async () => {
    const saved = templateWrite('PUT')
    await sync('other', 'drawing_add', 'EURUSD', line('trendLine_1_a', 10, 0.001))
    const moved = drawingsOf(await saved).find((d) => d.id === 'trendLine_1_a')!
    expect(moved.points[0].price).toBeCloseTo(bars[10].c + 0.001, 6)
  })

  it('loads the default template after a reload: the moved drawing is back', async () => {
    await card('Two lines').hover()
    const star = page.waitForRequest((r) => r.method() === 'PATCH' && new URL(r.url()).pathname.endsWith('/default'))
    await card('Two lines').getByTestId('template-star').click()
    await star
    await card('Two lines').getByTestId('template-default').waitFor()

    await page.reload()
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await trade().getByTestId('toolbar-templates').click()
    await card('Two lines').hover()
    const updated = templateWrite('PUT')
    await card('Two lines').getByTestId('template-refresh').click()
    const drawings = drawingsOf(await updated)
    expect(drawings.map((d) => d.id).sort()).toEqual(['trendLine_1_a', 'trendLine_2_b'])
    expect(drawings.find((d) => d.id === 'trendLine_1_a')!.points[0].price).toBeCloseTo(bars[10].c + 0.001, 6)
  })
})

describe('a default template of another timeframe', () => {
  it('after a reload shows its timeframe in the chart and the toolbar, with its trend line in view', async () => {
    const snapshot = await api<{ data: { timestamp: number; close: number }[] }>('GET', '/md/candles/snapshot?symbol=EURUSD&timeframe=5m&limit=400')
    const five = snapshot.data
    // Some 25 hours back, far left of the bars a fresh chart shows.
    const [a, b] = [five[60]!, five[72]!]
    const points = [{ time: a.timestamp / 1000, price: a.close }, { time: b.timestamp / 1000, price: b.close }]
    const created = await api<{ id: number }>('POST', '/charts/templates', {
      name: 'Five minutes', symbol: 'EURUSD', timeframe: '5m',
      template_data: {
        version: 1, indicators: [], drawings: [{ id: 'trendLine_5m', type: 'trendLine', style: {}, points }],
        settings: { chartType: 'candlestick', timeframe: '5m', gridVisible: true, theme: 'dark' },
      },
    })
    await api('PATCH', `/charts/templates/${created.id}/default`)

    await page.reload()
    await expect.poll(() => chart().getByTestId('chart-badge').textContent(), { timeout: 30_000 }).toBe('EURUSD · 5m')
    await expect.poll(() => trade().getByTestId('timeframe-trigger').textContent()).toContain('5m')
    await expect.poll(async () => (await probe('drawings')).map((d) => d.id)).toEqual(['trendLine_5m'])
    // The line with at least 300 s of margin on each side, the view no wider than the line needs.
    await expect.poll(async () => {
      const r = await probe('visibleRange')
      return r !== null && r.from <= points[0]!.time - 300 && r.to >= points[1]!.time + 300 && r.to - r.from < 4 * (points[1]!.time - points[0]!.time)
    }).toBe(true)
  })
})

it('logs no console errors', () => {
  expect(opened.errors).toEqual([])
})
