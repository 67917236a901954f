import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// A trader's own drawing on the Trade tab's chart, placed and dragged with the
// mouse, and the active template that saves itself after the drag.
const LOGIN = '10002'
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']

interface Point { time: number; price: number }
interface Drawing { id: string; type: string; points: Point[] }

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const panel = () => trade().getByTestId('template-panel')
const isTemplateWrite = (r: Request, method: string) => r.method() === method && new URL(r.url()).pathname.startsWith('/app/charts/templates')
const drawingsOf = (r: Request) => (r.postDataJSON() as { template_data: { drawings: Drawing[] } }).template_data.drawings

// The chart takes two presses within 500 ms for a double click; a trader's clicks are further apart.
async function clickOnChart(x: number, y: number): Promise<void> {
  await page.waitForTimeout(600)
  await page.mouse.click(x, y)
}

beforeAll(async () => {
  api = (await traderApi(LOGIN)).api
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('a dragged drawing on the Trade tab', () => {
  it('moves the point the trader drags and the active template saves the moved point', async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    // A still price scale: no tick moves the picture between placing and dragging.
    await api('POST', '/test-control/feed', { paused: true })
    // The side pane narrows the chart: it opens before any point is read off the screen.
    const canvas = chart().locator('[data-testid="chart-canvas"] canvas').first()
    const wide = (await canvas.boundingBox())!.width
    await trade().getByTestId('toolbar-templates').click()
    await panel().getByText('No templates saved').waitFor()
    await expect.poll(async () => (await canvas.boundingBox())!.width).toBeLessThan(wide - 100)
    const box = (await chart().getByTestId('chart-canvas').boundingBox())!
    const a = { x: box.x + box.width * 0.4, y: box.y + box.height * 0.35 }
    const b = { x: box.x + box.width * 0.6, y: box.y + box.height * 0.65 }

    await trade().locator('[data-testid="chart-toolbar-compact"] [data-category="lines"]').click()
    await trade().locator('[data-testid="toolbar-flyout"] [data-entry="trendLine"]').click()
    await clickOnChart(a.x, a.y)
    await clickOnChart(b.x, b.y)

    await panel().getByTestId('template-save-open').click()
    await panel().getByPlaceholder('Template name').fill('Dragged')
    const created = page.waitForRequest((r) => isTemplateWrite(r, 'POST'))
    await panel().getByTestId('template-save').click()
    const [placed] = drawingsOf(await created)
    expect(placed).toMatchObject({ type: 'trendLine' })
    expect(placed.points[1].time).toBeGreaterThan(placed.points[0].time)
    expect(placed.points[1].price).toBeLessThan(placed.points[0].price)
    await panel().getByTestId('template-active').getByText('Auto-save: Dragged').waitFor()

    // Every later save of the template, whatever change set it off.
    const saves: Request[] = []
    page.on('request', (r) => {
      if (isTemplateWrite(r, 'PUT')) saves.push(r)
    })
    await clickOnChart((a.x + b.x) / 2, (a.y + b.y) / 2)
    // The press that drags follows as a separate click, not a double one.
    await page.waitForTimeout(600)
    await page.mouse.move(b.x, b.y)
    await page.mouse.down()
    await page.mouse.move(b.x - 80, b.y - 60, { steps: 10 })
    await page.mouse.up()

    const moved = () => saves.map(drawingsOf).map((list) => list.find((d) => d.id === placed.id)).filter((d) => d && d.points[1].time !== placed.points[1].time)
    await expect.poll(() => moved().length, { timeout: 20_000 }).toBeGreaterThan(0)
    const after = moved().at(-1)!
    expect(after.points[0]).toEqual(placed.points[0])
    expect(after.points[1].time).toBeLessThan(placed.points[1].time)
    expect(after.points[1].price).toBeGreaterThan(placed.points[1].price)
  })
})

it('logs no console errors', () => {
  expect(opened.errors).toEqual([])
})
