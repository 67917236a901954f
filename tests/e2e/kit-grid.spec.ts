import { readFile } from 'node:fs/promises'
import { describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Download, Page } from 'playwright-core'
import { openPage, pagePerFile } from './support/browser'

// The grid wrapper in the kit gallery: a PTable of four rows with a set
// filter, a body slot, quick search, the context menu, column chooser and exports.
let context: BrowserContext
let page: Page
let errors: string[]

const pane = '[data-gallery-section="grid"] [data-gallery-pane="light"]'
const table = `${pane} [data-demo="ptable"]`
const menu = '[data-zarn-context-menu]'
const panel = '[data-zarn-context-panel]'

async function open() {
  // A reload of the whole gallery takes longer than one step on a loaded machine.
  await page.goto(inject('galleryUrl') + '/gallery.html', { timeout: 60_000 })
  await page.waitForSelector(`${table} .ag-row`)
}

const rowIds = () =>
  page.$$eval(`${table} .ag-center-cols-container .ag-row`, (rows) =>
    rows
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((r) => r.getAttribute('row-id')),
  )
// The grid keeps header cells in creation order in the DOM; read them as placed.
const headers = () =>
  page.$$eval(`${table} .ag-header-cell`, (cells) =>
    cells
      .sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left)
      .map((c) => c.querySelector('.ag-header-cell-text')?.textContent ?? ''),
  )

async function rightClickRow(id: string) {
  await page.locator(`${table} .ag-row[row-id="${id}"] .ag-cell`).first().click({ button: 'right' })
  await page.waitForSelector(panel)
}
const menuItem = (label: string, nth = 0) =>
  page.locator(`${menu} [role="menuitem"]`).filter({ hasText: new RegExp(`^\\s*${label}\\s*(Ctrl\\+C)?$`) }).nth(nth)

async function download(label: string): Promise<{ name: string; text: string }> {
  await rightClickRow('1')
  await menuItem('Export').hover()
  const [file] = await Promise.all([page.waitForEvent('download'), menuItem(label).click()]) as [Download, unknown]
  return { name: file.suggestedFilename(), text: await readFile((await file.path())!, 'utf8') }
}

pagePerFile(async (browser) => {
  ;({ page, context, errors } = await openPage(browser, inject('galleryUrl') + '/gallery.html'))
  await context.grantPermissions(['clipboard-read', 'clipboard-write'])
  await page.waitForSelector(`${table} .ag-row`)
  return { context, page }
})

describe('PTable in Chromium', () => {
  test('rows are drawn with PColumn headers, the body slot and formatters', async () => {
    expect(await headers()).toEqual(['Symbol', 'Side', 'Volume', 'Profit', 'Swap', 'Comment'])
    expect(await rowIds()).toEqual(['1', '2', '3', '4'])
    // The body slot's cells are drawn a frame after the rows.
    await expect.poll(() => page.locator(`${table} [data-side]`).allTextContents()).toEqual(['▲ Buy', '▼ Sell', '▲ Buy', '▼ Sell'])
    expect(await page.locator(`${table} .ag-row[row-id="2"] [col-id="profit"]`).textContent()).toBe('-3.25')
  })

  test('quick search filters the rows and its clear button brings them back', async () => {
    await page.fill(`${table} [data-ptable-search]`, 'hedge')
    await expect.poll(rowIds).toEqual(['3'])
    await page.click(`${table} button[aria-label="Clear search"]`)
    await expect.poll(rowIds).toEqual(['1', '2', '3', '4'])
    expect(await page.inputValue(`${table} [data-ptable-search]`)).toBe('')
  })

  test('menu entries with the same label run their own commands, with the clicked row', async () => {
    await rightClickRow('2')
    expect(await page.locator(`${menu} [role="menuitem"]`).allTextContents()).toEqual(['Show', 'Close', 'Export', 'Columns'])
    await menuItem('Close').hover()
    await menuItem('Show', 1).click()
    await expect.poll(() => page.textContent(`${pane} [data-demo="ptable-picked"]`)).toBe('close GBPUSD')
    await rightClickRow('3')
    await menuItem('Show').click()
    await expect.poll(() => page.textContent(`${pane} [data-demo="ptable-picked"]`)).toBe('show USDJPY')
  })

  test('the browser menu is suppressed in the toolbar, which opens no menu', async () => {
    // The previous test's menu plays its closing transition first.
    await expect.poll(() => page.locator(panel).count()).toBe(0)
    const prevented = await page.evaluate((sel) => {
      const box = document.querySelector(`${sel} [data-ptable-search]`)!
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 })
      box.dispatchEvent(e)
      return e.defaultPrevented
    }, table)
    expect(prevented).toBe(true)
    // no menu comes: one would have opened within this
    await page.waitForTimeout(300)
    expect(await page.locator(panel).count()).toBe(0)
  })

  test('the set filter keeps only the chosen values', async () => {
    await page.locator(`${table} .ag-header-cell[col-id="symbol"] .ag-header-cell-filter-button, ${table} .ag-header-cell[col-id="symbol"] .ag-header-icon`).first().click()
    const filter = page.locator('[data-ptable-set-filter]')
    await filter.waitFor()
    expect(await filter.locator('label').allTextContents()).toEqual(['(Select All)', 'EURUSD', 'GBPUSD', 'USDJPY', 'XAUUSD'])
    await filter.locator('label', { hasText: '(Select All)' }).locator('input').uncheck()
    await expect.poll(rowIds).toEqual([])
    await filter.locator('label', { hasText: 'GBPUSD' }).locator('input').check()
    await filter.locator('label', { hasText: 'XAUUSD' }).locator('input').check()
    await expect.poll(rowIds).toEqual(['2', '4'])
    await filter.locator('input[placeholder="Search..."]').fill('usdj')
    expect(await filter.locator('.ptable-set-filter-list label').allTextContents()).toEqual(['USDJPY'])
    await filter.locator('label', { hasText: '(Select All)' }).locator('input').check()
    await expect.poll(rowIds).toEqual(['1', '2', '3', '4'])
    await page.keyboard.press('Escape')
  })

  test('the column chooser hides a column, remembers it and shows it again', async () => {
    await rightClickRow('1')
    await menuItem('Columns').hover()
    const entries = page.locator(panel).nth(1).locator('[role="menuitem"]')
    expect((await entries.allTextContents()).map((t) => t.trim())).toEqual(
      ['✓ Symbol', '✓ Side', '✓ Volume', '✓ Profit', '✓ Swap', '✓ Comment'],
    )
    await entries.nth(4).click()
    // The entry keeps the menu open and only loses its tick.
    await expect.poll(() => entries.nth(4).textContent()).toBe('\u2003 Swap')
    await page.keyboard.press('Escape')
    await expect.poll(headers).toEqual(['Symbol', 'Side', 'Volume', 'Profit', 'Comment'])
    expect(await page.evaluate(() => localStorage.getItem('ptable:cols:gallery-light'))).toBe('["swap"]')

    await open()
    expect(await headers()).toEqual(['Symbol', 'Side', 'Volume', 'Profit', 'Comment'])
    await rightClickRow('1')
    await menuItem('Columns').hover()
    await entries.nth(4).click()
    await page.keyboard.press('Escape')
    await expect.poll(headers).toEqual(['Symbol', 'Side', 'Volume', 'Profit', 'Swap', 'Comment'])
    expect(await page.evaluate(() => localStorage.getItem('ptable:cols:gallery-light'))).toBe('[]')
    await open()
    expect(await headers()).toEqual(['Symbol', 'Side', 'Volume', 'Profit', 'Swap', 'Comment'])
  })

  test('CSV download: formatted values, formula-like text neutralised, numbers kept', async () => {
    const { name, text } = await download('CSV')
    expect(name).toBe('export.csv')
    expect(text.trim().split(/\r?\n/)).toEqual([
      '"Symbol","Side","Volume","Profit","Swap","Comment"',
      `"EURUSD","Buy","0.1","12.50","-0.4","'=1+2"`,
      '"GBPUSD","Sell","1","-3.25","0",""',
      '"USDJPY","Buy","0.5","40.00","1.1","hedge"',
      `"XAUUSD","Sell","0.02","12.5","-2","'@sum"`,
    ])
  })

  test('Excel download: raw values typed as Number or String', async () => {
    const { name, text } = await download('Excel')
    expect(name).toBe('export.xls')
    expect(text).toContain('<?mso-application progid="Excel.Sheet"?>')
    expect(text).toContain(
      '<Row><Cell><Data ss:Type="String">GBPUSD</Data></Cell><Cell><Data ss:Type="String">Sell</Data></Cell>' +
        '<Cell><Data ss:Type="Number">1</Data></Cell><Cell><Data ss:Type="Number">-3.25</Data></Cell>' +
        '<Cell><Data ss:Type="Number">0</Data></Cell><Cell><Data ss:Type="String"></Data></Cell></Row>',
    )
    expect(text).toContain('<Cell><Data ss:Type="String">12.5</Data></Cell>')
  })

  test('copy to clipboard writes TAB-separated text of the rows in view, formula-like text neutralised', async () => {
    await page.fill(`${table} [data-ptable-search]`, 'Sell')
    await expect.poll(rowIds).toEqual(['2', '4'])
    await rightClickRow('2')
    await menuItem('Export').hover()
    await menuItem('Copy to clipboard').click()
    await expect
      .poll(() => page.evaluate(() => navigator.clipboard.readText()))
      .toBe("Symbol\tSide\tVolume\tProfit\tSwap\tComment\nGBPUSD\tSell\t1\t-3.25\t0\t\nXAUUSD\tSell\t0.02\t12.5\t-2\t'@sum")
    await page.click(`${table} button[aria-label="Clear search"]`)
  })

  test('Enter on a focused row opens it; Ctrl+C in a cell copies the rows', async () => {
    await page.evaluate(() => navigator.clipboard.writeText(''))
    await page.locator(`${table} .ag-row[row-id="3"] [col-id="swap"]`).click()
    await page.keyboard.press('Enter')
    await expect.poll(() => page.textContent(`${pane} [data-demo="ptable-picked"]`)).toBe('open USDJPY')
    await page.keyboard.press('Control+c')
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toMatch(/^Symbol\tSide\tVolume\tProfit\tSwap\tComment\nEURUSD\t/)
  })

  test('Shift+Down selects rows, the action bar counts them, Escape clears', async () => {
    await page.locator(`${table} .ag-row[row-id="1"] [col-id="symbol"]`).click()
    await page.keyboard.press('Shift+ArrowDown')
    await expect.poll(() => page.textContent(`${table} [data-ptable-actionbar]`)).toContain('1 item selected')
    await page.keyboard.press('Shift+ArrowDown')
    await expect.poll(() => page.textContent(`${table} [data-ptable-actionbar]`)).toContain('2 items selected')
    expect(await page.locator(`${table} .ag-row-selected`).evaluateAll((r) => [...new Set(r.map((x) => x.getAttribute('row-id')))])).toEqual(['2', '3'])
    await page.keyboard.press('Escape')
    await expect.poll(() => page.locator(`${table} [data-ptable-actionbar]`).count()).toBe(0)
    expect(errors).toEqual([])
  })
})
