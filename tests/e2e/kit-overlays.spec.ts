import { afterAll, beforeAll, beforeEach, describe, expect, inject, test } from 'vitest'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { launchBrowser, openPage } from './support/browser'

// Overlays of the kit gallery driven in Chromium: placement at the window's
// edges, closing rules and toast stacking.
let browser: Browser
let context: BrowserContext
let page: Page
let errors: string[]

beforeAll(async () => {
  browser = await launchBrowser()
  ;({ page, context, errors } = await openPage(browser, inject('appUrl') + '/gallery.html'))
  await page.waitForSelector('[data-gallery-section="overlays"]')
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
})
beforeEach(async () => {
  await page.keyboard.press('Escape')
  await page.keyboard.press('Escape')
  await page.keyboard.press('Escape')
})

const visibleDialogs = () => page.locator('[role="dialog"][aria-modal="true"]').count()

describe('dialog', () => {
  test('preventClose survives Escape and backdrop clicks, and closes by its close button', async () => {
    await page.click('[data-testid="open-locked-dialog"]')
    const dialog = page.locator('[data-testid="locked-dialog"]')
    await dialog.waitFor()
    await page.keyboard.press('Escape')
    await page.mouse.click(10, 10)
    await page.mouse.click(1590, 890)
    await page.waitForTimeout(300)
    expect(await dialog.isVisible()).toBe(true)
    expect(await page.evaluate(() => document.body.style.overflow)).toBe('hidden')
    await dialog.locator('[aria-label="Close dialog"]').click()
    await dialog.waitFor({ state: 'detached' })
    expect(await page.evaluate(() => document.body.style.overflow)).not.toBe('hidden')
  })

  test('a plain dialog closes on a backdrop click', async () => {
    await page.click('[data-testid="open-dialog"]')
    await page.locator('[data-testid="dialog"]').waitFor()
    await page.mouse.click(10, 10)
    await page.locator('[data-testid="dialog"]').waitFor({ state: 'detached' })
    expect(await visibleDialogs()).toBe(0)
  })
})

describe('toasts', () => {
  test('six toasts show the five newest, stacked behind the front one', async () => {
    await page.click('[data-testid="toast-clear"]')
    await page.click('[data-testid="six-toasts"]')
    await page.waitForTimeout(500)
    const boxes = await page.$$eval('[data-zarn-toast]', (els) =>
      els.map((el) => {
        const r = el.getBoundingClientRect()
        const s = getComputedStyle(el)
        return { title: el.querySelector('p')!.textContent, w: r.width, bottom: r.bottom, opacity: Number(s.opacity), z: Number(s.zIndex) }
      }))
    expect(boxes).toHaveLength(5)
    const n = Number(boxes[0].title!.replace('Toast ', ''))
    expect(boxes.map((b) => b.title)).toEqual([0, 1, 2, 3, 4].map((i) => `Toast ${n - i}`))
    const front = boxes[0]
    boxes.forEach((b, i) => {
      expect(b.w / front.w).toBeCloseTo(1 - 0.05 * i, 2)
      expect(front.bottom - b.bottom).toBeCloseTo(i * 10, 0)
      expect(b.opacity).toBeCloseTo(Math.max(0.2, 1 - 0.3 * i), 2)
      expect(b.z).toBe(30 - i)
    })
    // bottom-end region, 1 rem (13 px) from the window's edges
    const region = await page.locator('[data-zarn-toasts]').boundingBox()
    expect(1600 - (region!.x + region!.width)).toBeCloseTo(13, 0)
    await page.click('[data-testid="toast-clear"]')
  })
})

test('no console errors on the way', () => {
  expect(errors).toEqual([])
})
