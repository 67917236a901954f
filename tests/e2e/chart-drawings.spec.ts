import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { steady } from './support/settle'
import { chartProbe, type Drawing, type DrawingPoint } from './support/chartProbe'
import { pickDemoBroker, signIn, testVault } from './support/session'

// Drawings on the chart of the product's trade workspace: the side toolbar
// picks the tool, and the order ticket stands in the side pane beside the chart.
let browser: Browser
let opened: PageWithErrors
let page: Page

const server = inject('serverUrl')

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const probe = chartProbe(() => page, chart)
const drawings = () => probe('drawings')
const toPage = (p: DrawingPoint) => probe('toPage', p.time as number, p.price)
// The side toolbar offers "Delete Selected Tool" while the chart reports a selected drawing.
const deleteButton = () => trade().getByTestId('toolbar-delete-selected')

async function control(path: string, body: unknown): Promise<void> {
  const res = await fetch(`${server}/test-control${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  expect(res.status, `${path} answered`).toBe(200)
}

// The chart counts two presses within 500 ms as a double click and drops the
// second one's click; a trader's clicks on two points are further apart.
async function clickOnChart(x: number, y: number): Promise<void> {
  await page.waitForTimeout(600)
  await page.mouse.click(x, y)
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

describe('drawings on a chart', () => {
  let line: Drawing

  it('places a trend line with two clicks', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    // Sign-in builds the workspace and loads the first snapshot, which a loaded machine is slow at.
    await chart().getByTestId('chart-badge').waitFor({ timeout: 45_000 })
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    // A still price scale: no tick moves the picture between reading a point and pressing it.
    await control('/feed', { paused: true })
    const box = (await chart().getByTestId('chart-canvas').boundingBox())!
    await trade().locator('[data-category="lines"]').click()
    await trade().getByTestId('toolbar-flyout').locator('[data-entry="trendLine"]').click()
    await clickOnChart(box.x + box.width * 0.55, box.y + box.height * 0.3)
    await clickOnChart(box.x + box.width * 0.75, box.y + box.height * 0.6)
    await expect.poll(async () => (await drawings()).length).toBe(1)
    ;[line] = await drawings()
    expect(line.type).toBe('trendLine')
    expect(line.id).toMatch(/^trend-line_\d+_[0-9a-z]{1,9}$/)
    expect(line.points.every((p) => typeof p.time === 'number' && p.price > 0)).toBe(true)
    expect(line.points[1].time!).toBeGreaterThan(line.points[0].time!)
    expect(await deleteButton().count()).toBe(0)
  })

  it('reports the selection when the line is clicked', async () => {
    const [a, b] = [(await toPage(line.points[0]))!, (await toPage(line.points[1]))!]
    await clickOnChart((a.x + b.x) / 2, (a.y + b.y) / 2)
    await expect.poll(() => deleteButton().count()).toBe(1)
  })

  it('dragging the second point moves that point only', async () => {
    const from = (await toPage(line.points[1]))!
    await page.mouse.move(from.x, from.y)
    await page.mouse.down()
    await page.mouse.move(from.x - 80, from.y - 60, { steps: 10 })
    await page.mouse.up()
    await expect.poll(async () => (await drawings())[0].points[1].time).toBeLessThan(line.points[1].time!)
    const [after] = await drawings()
    expect(after.id).toBe(line.id)
    expect(after.points[0]).toEqual(line.points[0])
    expect(after.points[1].price).toBeGreaterThan(line.points[1].price)
    line = after
  })

  it('Backspace in the ticket\'s field edits the field, not the drawings; Delete on the chart removes the line', async () => {
    await trade().getByTestId('toolbar-new-order').click()
    const volume = trade().getByTestId('trade-side-pane').locator('[data-testid="ticket-volume"] input, input[data-testid="ticket-volume"]').first()
    await volume.click()
    await volume.press('End')
    const before = await volume.inputValue()
    await volume.press('Backspace')
    expect(await volume.inputValue()).toBe(before.slice(0, -1))
    expect((await drawings()).map((d) => d.id)).toEqual([line.id])

    // The side pane narrowed the chart: read the line's place again once it is laid out.
    await steady(page, '[data-panel-id="top-right"] [data-testid="chart-widget"] canvas')
    const [a, b] = [(await toPage(line.points[0]))!, (await toPage(line.points[1]))!]
    await clickOnChart((a.x + b.x) / 2, (a.y + b.y) / 2)
    await page.keyboard.press('Delete')
    await expect.poll(drawings).toEqual([])
    await expect.poll(() => deleteButton().count()).toBe(0)
    expect(opened.errors).toEqual([])
  })
})
