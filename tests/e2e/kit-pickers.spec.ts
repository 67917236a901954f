import { describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { openPage, pagePerFile } from './support/browser'

// Pickers of the kit gallery in Chromium: the colour texts need the real style
// engine and drawing surface, the popovers real layout.
let context: BrowserContext
let page: Page
let errors: string[]

pagePerFile(async (browser) => {
  ;({ page, context, errors } = await openPage(browser, inject('galleryUrl') + '/gallery.html'))
  await page.waitForSelector('[data-gallery-section="pickers"]')
  return { context, page }
})

const light = '[data-gallery-section="pickers"] [data-gallery-pane="light"]'

describe('colour field', () => {
  test.each([
    ['color-field-hex', 'red', '#ff0000'],
    ['color-field-rgb', 'red', 'rgb(255, 0, 0)'],
    ['color-field-hex', 'hsl(120, 100%, 25%)', '#008000'],
    ['color-field-rgb', '#0000ff80', 'rgb(0, 0, 255)'],
  ])('%s turns %s into %s on blur', async (demo, typed, shown) => {
    const input = page.locator(`${light} input[data-demo="${demo}"]`)
    await input.fill(typed)
    await input.blur()
    expect(await input.inputValue()).toBe(shown)
  })

  test('an invalid text shows the error on blur and blanks the swatch', async () => {
    const input = page.locator(`${light} input[data-demo="color-field-invalid"]`)
    await input.fill('#12345g')
    const paint = input.locator('xpath=..').locator('[data-swatch-paint]')
    expect(await paint.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgba(0, 0, 0, 0)')
    await input.blur()
    const shell = input.locator('xpath=../..')
    expect(await shell.locator('[role="alert"]').textContent()).toBe('Invalid color format')
    await input.fill('teal')
    expect(await shell.locator('[role="alert"]').count()).toBe(0)
    expect(await paint.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(0, 128, 128)')
  })

  test('a swatch paints only a text the engine takes as a colour', async () => {
    const paint = page.locator(`${light} [data-demo="swatch-invalid"] [data-swatch-paint]`)
    expect(await paint.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgba(0, 0, 0, 0)')
  })
})

describe('date picker', () => {
  test('the calendar button opens the calendar; a chosen day fills the field and closes it', async () => {
    const picker = page.locator(`${light} [data-demo="date-picker"]`)
    await picker.locator('[aria-label="Open calendar"]').click()
    const dialog = page.locator('[role="dialog"][aria-label="Expiry"]')
    await dialog.waitFor()
    const first = dialog.locator('[data-date]:not([data-outside])').first()
    const key = (await first.getAttribute('data-date'))!.split('-').map(Number)
    await first.click()
    await dialog.waitFor({ state: 'detached' })
    const texts = await picker.locator('[role="spinbutton"]').allTextContents()
    expect(texts).toEqual([String(key[1]).padStart(2, '0'), '01', String(key[0])])
  })

  test('typing into a text-valued picker writes its format', async () => {
    const picker = page.locator(`${light} [data-demo="date-picker-text"]`)
    const day = picker.locator('[data-segment="day"]')
    await day.focus()
    await page.keyboard.type('28')
    expect(await page.locator(`${light} [data-demo="date-picker-text-out"]`).textContent()).toBe('28/05/2024')
    await page.keyboard.press('Escape')
  })

  test('Escape closes the range calendar', async () => {
    const picker = page.locator(`${light} [data-demo="date-range-picker"]`)
    await picker.locator('[aria-label="Open calendar"]').click()
    const dialog = page.locator('[role="dialog"][aria-label="Period"]')
    await dialog.waitFor()
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  })
})

describe('colour picker', () => {
  test('the panel edits hue and hex; the trigger shows the hex text', async () => {
    const picker = page.locator(`${light} [data-demo="color-picker"]`)
    expect(await picker.locator('[data-hex-text]').textContent()).toBe('#295fcc')
    await picker.locator('button[aria-label="Pick a color"]').click()
    const hex = page.locator('input[aria-label="Hex color"]')
    await hex.fill('#12')
    expect(await picker.locator('[data-hex-text]').textContent()).toBe('#295fcc')
    await hex.fill('#ffffff')
    expect(await picker.locator('[data-hex-text]').textContent()).toBe('#ffffff')
    expect(await page.locator('button[aria-label="#ffffff"]').getAttribute('data-current')).toBe('true')
    await page.locator('button[aria-label="#000000"]').click()
    expect(await hex.inputValue()).toBe('#000000')
    await page.keyboard.press('Escape')
    expect(await hex.count()).toBe(0)
  })
})

test('no console errors on the way', () => {
  expect(errors).toEqual([])
})
