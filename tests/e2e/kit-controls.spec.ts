import { describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { openPage, pagePerFile } from './support/browser'

// Controls of the kit gallery driven in Chromium (the light pane of each pair).
let context: BrowserContext
let page: Page
let errors: string[]

pagePerFile(async (browser) => {
  ;({ page, context, errors } = await openPage(browser, inject('galleryUrl') + '/gallery.html'))
  await page.waitForSelector('[data-gallery-section="controls"]')
  return { context, page }
})

const light = '[data-gallery-section="controls"] [data-gallery-pane="light"]'

describe('form', () => {
  test('an empty required field takes focus and blocks the submit; then the first error for its name shows', async () => {
    const form = page.locator(`${light} [data-testid="login-form"]`)
    const input = form.locator('input')
    await form.locator('button[type="submit"]').click()
    expect(await input.evaluate((el) => document.activeElement === el)).toBe(true)
    expect(await form.locator('[role="alert"]').count()).toBe(0)
    await input.fill('nobody')
    await form.locator('button[type="submit"]').click()
    await form.locator('[role="alert"]').waitFor()
    expect(await form.locator('[role="alert"]').textContent()).toBe('Unknown login')
    expect(await input.getAttribute('aria-describedby')).toBe(await form.locator('[role="alert"]').getAttribute('id'))
  })
})

describe('number field', () => {
  // exact timing is covered with fake timers; here the real pointer road and the shown text
  test('holding Increase steps at once and then repeats; the price step shows exact sums', async () => {
    const field = page.locator(`${light} [data-testid="price-field"]`)
    await field.fill('1.1')
    await field.press('Tab')
    const inc = page.locator(`${light} [aria-label="Increase"]`).first()
    const box = (await inc.boundingBox())!
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await page.mouse.down()
    await expect.poll(() => field.inputValue()).toBe('1.10001')
    // held, it repeats
    await expect.poll(async () => Number(await field.inputValue())).toBeGreaterThanOrEqual(1.10003)
    await page.mouse.up()
    // exact sums at the price step's five decimals
    expect(await field.inputValue()).toMatch(/^1\.10\d{3}$/)
  })
})

test('no console errors on the way', () => {
  expect(errors).toEqual([])
})
