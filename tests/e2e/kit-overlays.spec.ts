import { beforeEach, describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { openPage, pagePerFile } from './support/browser'
import { settled } from './support/settle'

// Overlays of the kit gallery driven in Chromium: placement at the window's
// edges, closing rules and toast stacking.
let context: BrowserContext
let page: Page
let errors: string[]

pagePerFile(async (browser) => {
  ;({ page, context, errors } = await openPage(browser, inject('galleryUrl') + '/gallery.html'))
  await page.waitForSelector('[data-gallery-section="overlays"]')
  return { context, page }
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
    // A dialog on its way out would have left by now.
    await settled(page)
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
    await settled(page, '[data-zarn-toasts]')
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

describe('context menu', () => {
  // a real right-click event at a point of the window, delivered to the menu's area
  const rightClickAt = (x: number, y: number) => page.$eval('[data-testid="context-area"]', (el, [cx, cy]) => {
    el.dispatchEvent(new MouseEvent('contextmenu', { clientX: cx, clientY: cy, button: 2, bubbles: true, cancelable: true }))
  }, [x, y])
  const panels = () => page.$$eval('[data-zarn-context-panel]', (els) => els.map((el) => {
    const r = el.getBoundingClientRect()
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }
  }))

  test.each([
    ['bottom-right', 1600 - 5, 900 - 5],
    ['top-left', 5, 5],
    ['top-right', 1600 - 5, 5],
    ['bottom-left', 5, 900 - 5],
  ])('opened 5 px from the %s corner it stays inside with 8 px margins', async (_corner, x, y) => {
    await rightClickAt(x, y)
    await page.waitForSelector('[data-zarn-context-panel]')
    await settled(page)
    const [root] = await panels()
    expect(root.left).toBeGreaterThanOrEqual(8 - 0.5)
    expect(root.top).toBeGreaterThanOrEqual(8 - 0.5)
    expect(1600 - root.right).toBeGreaterThanOrEqual(8 - 0.5)
    expect(900 - root.bottom).toBeGreaterThanOrEqual(8 - 0.5)
    // touches at least one margin on each axis the corner pushes against
    expect(Math.min(root.left, 1600 - root.right)).toBeLessThan(8.5)
    expect(Math.min(root.top, 900 - root.bottom)).toBeLessThan(8.5)
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-zarn-context-panel]', { state: 'detached' })
  })

  test('keys: nothing highlighted, Up wraps to the last item, submenu by Right, Escape one level at a time', async () => {
    await rightClickAt(300, 300)
    await page.waitForSelector('[data-zarn-context-panel]')
    await settled(page)
    const highlighted = () => page.$$eval('[data-zarn-context-panel] [data-highlighted]', (els) => els.map((e) => e.textContent!.trim()))
    expect(await highlighted()).toEqual([])
    await page.keyboard.press('ArrowUp')
    expect(await highlighted()).toEqual(['Pin column'])
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('ArrowRight')
    await expect.poll(async () => (await panels()).length).toBe(2)
    await expect.poll(highlighted).toEqual(['Export', 'CSV'])
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('ArrowRight')
    await expect.poll(async () => (await panels()).length).toBe(3)
    for (const left of [2, 1, 0]) {
      await page.keyboard.press('Escape')
      // the root panel fades out over 75 ms before it leaves the page
      await page.waitForFunction((n) => document.querySelectorAll('[data-zarn-context-panel]').length === n, left, { timeout: 1000 })
      // and no further level follows it out
      await settled(page)
      expect((await panels()).length).toBe(left)
    }
  })

  test('keepOpen item selects and stays; a plain item selects and closes', async () => {
    await rightClickAt(300, 300)
    await page.waitForSelector('[data-zarn-context-panel]')
    await page.click('[data-zarn-context-panel] >> text=Pin column')
    expect(await page.textContent('[data-testid="last-event"]')).toBe('select pin')
    expect((await panels()).length).toBe(1)
    await page.click('[data-zarn-context-panel] >> text=Modify')
    expect(await page.textContent('[data-testid="last-event"]')).toBe('select modify')
    await page.waitForSelector('[data-zarn-context-panel]', { state: 'detached' })
  })
})

describe('nested floating parts close one level per Escape', () => {
  test('a select list inside a dialog', async () => {
    await page.click('[data-testid="open-dialog"]')
    await page.locator('[data-testid="dialog"]').waitFor()
    await page.click('[data-testid="dialog-select"]')
    await page.waitForSelector('[role="listbox"]')
    await page.keyboard.press('Escape')
    await page.waitForSelector('[role="listbox"]', { state: 'detached' })
    expect(await page.locator('[data-testid="dialog"]').isVisible()).toBe(true)
    // a press in the dialog outside the list closes only the list
    await page.click('[data-testid="dialog-select"]')
    await page.waitForSelector('[role="listbox"]')
    await page.click('[data-testid="dialog"] h2')
    await page.waitForSelector('[role="listbox"]', { state: 'detached' })
    expect(await page.locator('[data-testid="dialog"]').isVisible()).toBe(true)
    await page.keyboard.press('Escape')
    await page.locator('[data-testid="dialog"]').waitFor({ state: 'detached' })
  })

  test('a dropdown submenu, then its dropdown', async () => {
    await page.click('[data-testid="dropdown-trigger"]')
    await page.waitForSelector('[data-zarn-floating="dropdown"]')
    await page.hover('[data-testid="submenu-row"]')
    await page.waitForSelector('[data-zarn-floating="submenu"]')
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-zarn-floating="submenu"]', { state: 'detached' })
    expect(await page.locator('[data-zarn-floating="dropdown"]').count()).toBe(1)
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-zarn-floating="dropdown"]', { state: 'detached' })
    // focus went back to the trigger
    expect(await page.evaluate(() => document.activeElement?.closest('[aria-haspopup="menu"]') !== null)).toBe(true)
  })
})

describe('tooltip', () => {
  test('the directive modifier bottom-end wins over the record; the bubble sits below its anchor and leaves on Escape', async () => {
    const anchor = page.locator('button', { hasText: 'Directive' })
    await anchor.hover()
    const bubble = page.locator('[data-zarn-tooltip]')
    await bubble.waitFor()
    await settled(page)
    expect(await bubble.getAttribute('data-placement')).toBe('bottom-end')
    const a = (await anchor.boundingBox())!
    const b = (await bubble.boundingBox())!
    expect(b.y).toBeGreaterThan(a.y + a.height)
    expect(b.x + b.width).toBeCloseTo(a.x + a.width, 0)
    expect(await anchor.getAttribute('aria-describedby')).toBe(await bubble.getAttribute('id'))
    await anchor.focus()
    await page.keyboard.press('Escape')
    await bubble.waitFor({ state: 'detached' })
    await page.mouse.move(0, 0)
  })
})

describe('command palette', () => {
  test('Ctrl+K toggles; filtering, wrap-around highlight and Enter pick', async () => {
    await page.keyboard.press('Control+k')
    await page.waitForSelector('[data-zarn-palette]')
    await page.keyboard.type('SET')
    const rows = await page.$$eval('[data-zarn-palette] [role="option"]', (els) => els.map((e) => e.textContent!.trim()))
    expect(rows).toEqual(['⚙SettingsCtrl,', '↺Reset layout'])
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-zarn-palette]', { state: 'detached' })
    expect(await page.textContent('[data-testid="last-event"]')).toBe('command reset')
    await page.keyboard.press('Control+k')
    await page.waitForSelector('[data-zarn-palette]')
    await page.keyboard.press('Control+k')
    await page.waitForSelector('[data-zarn-palette]', { state: 'detached' })
  })
})

test('no console errors on the way', () => {
  expect(errors).toEqual([])
})
