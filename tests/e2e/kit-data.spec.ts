import { readFile } from 'node:fs/promises'
import { describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Download, Page } from 'playwright-core'
import { inWebKit, openPage, pagePerFile } from './support/browser'

// The kit's table, pager and tree view in the gallery, in a real layout.
let context: BrowserContext
let page: Page
let errors: string[]

const pane = (theme = 'light') => `[data-gallery-section="data"] [data-gallery-pane="${theme}"]`
const table = `${pane()} [data-demo="table"]`
const row = (id: string) => `${table} tbody tr[data-key="${id}"]`
const header = (key: string) => `${table} th[data-column="${key}"]`

pagePerFile(async (browser) => {
  ;({ page, context, errors } = await openPage(browser, inject('galleryUrl') + '/gallery.html'))
  // The gallery mounts a section once it comes into view.
  await page.locator('[data-gallery-section="data"]').scrollIntoViewIfNeeded()
  await page.waitForSelector(`${table} tbody tr[data-key]`)
  return { context, page }
})

const box = async (sel: string) => (await page.locator(sel).first().boundingBox())!
const shownKeys = () => page.$$eval(`${table} tbody tr[data-key]:not([data-slot])`, (rows) => rows.map((r) => r.getAttribute('data-key')))
const readout = () => page.locator(`${pane()} [data-readout="table"]`).innerText()

describe('ZTable', () => {
  test('sticky columns hold their place while the body scrolls sideways', async () => {
    const scroller = `${table} .z-scroll`
    const frame = await box(scroller)
    const before = [await box(`${row('1000')} td:nth-child(3)`), await box(`${row('1000')} td:last-child`), await box(`${row('1000')} td:nth-child(4)`)]
    await page.$eval(scroller, (el) => (el.scrollLeft = 200))
    const after = [await box(`${row('1000')} td:nth-child(3)`), await box(`${row('1000')} td:last-child`), await box(`${row('1000')} td:nth-child(4)`)]
    // the ticket (after the expand and select columns) stays left, the profit stays at the right edge
    expect(after[0]!.x).toBeCloseTo(before[0]!.x, 0)
    expect(after[0]!.x).toBeCloseTo(frame.x + 88, 0)
    expect(after[1]!.x + after[1]!.width).toBeCloseTo(frame.x + frame.width, 0)
    // a scrolling cell moves by the scroll
    expect(before[2]!.x - after[2]!.x).toBeCloseTo(200, 0)
    const shadow = await page.$eval(`${row('1000')} td:nth-child(3)`, (el) => getComputedStyle(el).boxShadow)
    expect(shadow).toMatch(/1px 0px 0px/)
    await page.$eval(scroller, (el) => (el.scrollLeft = 0))
  })

  test('a drag on the resize handle widens the column within its bounds, without sorting', async () => {
    // bring the volume column out from under the sticky profit column
    await page.$eval(`${table} .z-scroll`, (el) => (el.scrollLeft = 60))
    const handle = page.locator(`${header('volume')} [role=separator]`)
    await handle.scrollIntoViewIfNeeded()
    const start = (await handle.boundingBox())!
    const width = async () => (await box(header('volume'))).width
    const w0 = await width()
    const y = start.y + 10
    await page.mouse.move(start.x + start.width / 2, y)
    await page.mouse.down()
    try {
      await page.mouse.move(start.x + start.width / 2 + 36, y, { steps: 4 })
      expect(Math.abs((await width()) - (w0 + 36))).toBeLessThan(1.5)
      await page.mouse.move(start.x + 400, y, { steps: 4 })
    } finally {
      await page.mouse.up()
    }
    expect(await width()).toBeCloseTo(200, 0)
    expect(await readout()).toContain('sorted by none')
    await handle.focus()
    await page.keyboard.press('Control+ArrowLeft')
    expect(await width()).toBeCloseTo(176, 0)
    await page.$eval(`${table} .z-scroll`, (el) => (el.scrollLeft = 0))
  })

  test('click and Shift+click build a sort with priority badges', async () => {
    await page.click(header('side'))
    await page.click(header('volume'), { modifiers: ['Shift'] })
    const badges = await page.$$eval(`${table} [data-slot=sort-priority]`, (b) => b.map((x) => [x.closest('th')!.dataset.column, x.textContent]))
    expect(badges).toEqual([['side', '1'], ['volume', '2']])
    expect(await readout()).toContain('sorted by side asc, volume asc')
    expect((await shownKeys()).slice(0, 6)).toEqual(['1000', '2001', '1002', '2005', '1004', '2003'])
    // a plain click keeps only that column: descending, then unsorted
    await page.click(header('side'))
    await page.click(header('side'))
    expect(await page.locator(`${table} [data-slot=sort-priority]`).count()).toBe(0)
    expect(await readout()).toContain('sorted by none')
  })

  test('rows are chosen by click and Shift+click, skipping the disabled one', async () => {
    await page.click(`${row('2001')} td:nth-child(4)`)
    await page.click(`${row('2003')} td:nth-child(4)`, { modifiers: ['Shift'] })
    const selected = await page.$$eval(`${table} tbody tr[data-selected]`, (r) => r.map((x) => x.getAttribute('data-key')))
    expect(selected).toEqual(['2001', '1002', '2002', '2003'])
    expect(await readout()).toContain('4 selected')
    const tint = await page.$eval(`${row('2001')} td:nth-child(4)`, (el) => getComputedStyle(el).backgroundColor)
    expect(tint).not.toBe(await page.$eval(`${row('1000')} td:nth-child(4)`, (el) => getComputedStyle(el).backgroundColor))
    await page.click(`${table} thead [role=checkbox]`)
    expect(await readout()).toContain('11 selected')
    await page.click(`${table} thead [role=checkbox]`)
    expect(await readout()).toContain('0 selected')
  })

  test('arrow keys walk the cells; Enter on the first column opens the row', async () => {
    await page.click(`${row('1000')} td:nth-child(4)`)
    await page.click(`${row('1000')} td:nth-child(4)`)
    const active = () => page.evaluate(() => document.activeElement?.getAttribute('data-cell'))
    expect(await active()).toBe('0:3')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowRight')
    expect(await active()).toBe('1:4')
    await page.keyboard.press('Home')
    expect(await active()).toBe('1:0')
    await page.keyboard.press('Enter')
    const extra = page.locator(`${table} tr[data-slot=expanded-row][data-key="2000"]`)
    await extra.waitFor()
    expect(await extra.innerText()).toContain('"symbol": "EURUSD"')
    expect(await page.$eval(`${row('2000')} button`, (b) => b.getAttribute('aria-label'))).toBe('Collapse row')
    await page.keyboard.press('Enter')
    await extra.waitFor({ state: 'detached' })
    await page.keyboard.press('Control+End')
    expect(await active()).toBe('11:8')
  })

  // The MiniBrowser a driver runs keeps no download; the product's host does (the report's export checks it).
  test.skipIf(inWebKit)('the toolbar hides a column and exports the shown rows as CSV', async () => {
    await page.click(`${table} [data-action=toggle-note]`)
    expect(await page.locator(header('note')).count()).toBe(0)
    const [file] = (await Promise.all([page.waitForEvent('download'), page.click(`${table} [data-action=export]`)])) as [Download, unknown]
    expect(file.suggestedFilename()).toBe('positions-light.csv')
    const text = await readFile((await file.path())!, 'utf8')
    const lines = text.split('\r\n')
    expect(lines[0]).toBe('\uFEFFTicket,Symbol,Side,Volume,Open price,Profit')
    expect(lines).toHaveLength(13)
    expect(lines[1]).toBe('1000,EURUSD,Buy,0.1,1,-31.25')
    await page.click(`${table} [data-action=toggle-note]`)
    const [all] = (await Promise.all([page.waitForEvent('download'), page.click(`${table} [data-action=export]`)])) as [Download, unknown]
    const full = (await readFile((await all.path())!, 'utf8')).split('\r\n')
    expect(full[1]).toBe('1000,EURUSD,Buy,0.1,1,"Entry 0, ""scalp""",-31.25')
    expect(full[5]).toBe(`1002,XAUUSD,Buy,0.5,1.2857142857142856,"'=HYPERLINK(""x"")",-6.25`)
    expect(full[9]).toMatch(/^1004,BTCUSD,Buy,1,1\.5714\d+,"Entry 4, ""scalp""",$/)
  })

  test('a row click without a selection mode opens the row', async () => {
    await page.click(`${pane()} [data-demo="table-actions"] tbody tr[data-key="1001"] td`)
    expect(await page.locator(`${pane()} [data-readout="row-action"]`).innerText()).toBe('1001')
  })
})

describe('ZPagination', () => {
  const pager = (demo: string) => `${pane('dark')} [data-demo="${demo}"]`
  const labels = (demo: string) =>
    page.$$eval(`${pager(demo)} button[data-page], ${pager(demo)} [data-gap]`, (els) =>
      els.sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left).map((e) => e.textContent!.trim()),
    )
  test('pages around the current one with gaps; next and previous move it', async () => {
    expect(await labels('pagination')).toEqual(['1', '···', '4', '5', '6', '···', '10'])
    await page.click(`${pager('pagination')} [aria-label="Go to next page"]`)
    expect(await labels('pagination')).toEqual(['1', '···', '5', '6', '7', '···', '10'])
    expect(await page.locator(`${pager('pagination')} [data-slot=pagination-summary]`).innerText()).toBe('Page 6 of 10')
    await page.click(`${pager('pagination')} [aria-label="Go to page 10"]`)
    expect(await page.$eval(`${pager('pagination')} [aria-label="Go to next page"]`, (b) => (b as HTMLButtonElement).disabled)).toBe(true)
    await page.click(`${pager('pagination')} [aria-label="Go to page 1"]`)
    expect(await page.$eval(`${pager('pagination')} [aria-current=page]`, (b) => b.textContent!.trim())).toBe('1')
  })
  test('a looping pager wraps from the first page to the last', async () => {
    await page.click(`${pager('pagination-loop')} [aria-label="Go to previous page"]`)
    expect(await page.$eval(`${pager('pagination-loop')} [aria-current=page]`, (b) => b.textContent!.trim())).toBe('20')
    expect(await labels('pagination-loop')).toEqual(['1', '2', '···', '18', '19', '20'])
  })
})

describe('ZTreeView', () => {
  const tree = `${pane()} [data-demo="tree"]`
  const item = (key: string) => `${tree} [role=treeitem][data-key="${key}"]`
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-key'))

  test('keys walk, open and close the tree; the group grows to its full height', async () => {
    await page.focus(`${tree}`)
    expect(await focused()).toBe('fx')
    await page.keyboard.press('ArrowRight')
    const group = page.locator(`${item('fx')} > [role=group]`)
    await group.waitFor()
    await expect.poll(async () => (await group.boundingBox())!.height).toBeGreaterThan(40)
    await page.keyboard.press('ArrowRight')
    expect(await focused()).toBe('majors')
    await page.keyboard.press('ArrowDown')
    // the disabled "Minors" row is skipped
    expect(await focused()).toBe('metals')
    await page.keyboard.press('Home')
    await page.keyboard.press('ArrowLeft')
    await group.waitFor({ state: 'detached' })
    await page.keyboard.press('End')
    expect(await focused()).toBe('crypto')
    await page.keyboard.press('Enter')
    expect(await page.$eval(item('crypto'), (el) => el.getAttribute('aria-selected'))).toBe('true')
  })

  test('a children load that fails offers a retry; Enter on it loads them', async () => {
    // The spinner shows only while the load runs: note it the moment it appears.
    await page.$eval(item('indices'), (el) => {
      const w = window as unknown as { treeLoadingSeen?: boolean }
      const observer = new MutationObserver(() => {
        if (!el.querySelector('[aria-label="Loading"]')) return
        w.treeLoadingSeen = true
        observer.disconnect()
      })
      observer.observe(el, { childList: true, subtree: true, attributes: true })
    })
    await page.click(`${item('indices')} [data-slot=tree-chevron]`)
    const retry = page.locator(`${item('indices')} [aria-label="Reload children"]`)
    await retry.waitFor()
    expect(await page.evaluate(() => (window as unknown as { treeLoadingSeen?: boolean }).treeLoadingSeen)).toBe(true)
    await retry.focus()
    await page.keyboard.press('Enter')
    await page.locator(`${item('indices-us30')}`).waitFor()
    expect(await page.$$eval(`${item('indices')} [role=group] [role=treeitem]`, (els) => els.map((e) => e.textContent!.trim()))).toEqual(['US30', 'GER40'])
    expect(errors).toEqual([])
  })
})
