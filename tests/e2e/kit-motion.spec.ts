import { beforeEach, describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { pagePerFile } from './support/browser'
import { frames, settled } from './support/settle'

// The kit's effect and layout components and the live chart in the gallery,
// on a page at pixel ratio 2.
let context: BrowserContext
let page: Page
let errors: string[] = []

const pane = (section: string, theme = 'light') => `[data-gallery-section="${section}"] [data-gallery-pane="${theme}"]`
const fx = (demo: string, theme = 'light') => `${pane('effects', theme)} [data-demo="${demo}"]`
const chart = (demo: string, theme = 'light') => `${pane('chart', theme)} [data-demo="${demo}"]`

pagePerFile(async (browser) => {
  context = await browser.newContext({ viewport: { width: 1600, height: 900 }, deviceScaleFactor: 2 })
  page = await context.newPage()
  errors = []
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()) })
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(inject('galleryUrl') + '/gallery.html')
  // The gallery mounts a section once it comes into view.
  await page.locator('[data-gallery-section="effects"]').scrollIntoViewIfNeeded()
  await page.waitForSelector(fx('magnetic'))
  return { context, page }
})

const box = async (sel: string) => (await page.locator(sel).first().boundingBox())!
const style = (sel: string, prop: string) => page.$eval(sel, (el, p) => getComputedStyle(el).getPropertyValue(p), prop)

describe('effects', () => {
  test('the magnetic button leans toward the pointer and shows its card', async () => {
    const root = fx('magnetic')
    await page.locator(root).scrollIntoViewIfNeeded()
    const b = await box(root)
    await page.mouse.move(b.x + b.width - 2, b.y + b.height / 2)
    await settled(page, root)
    expect(await style(`${root} [data-slot=magnetic-popup]`, 'opacity')).toBe('1')
    const moved = (await box(`${root} button`)).x
    await page.mouse.move(b.x - 300, b.y - 300)
    await settled(page, root)
    expect(moved - (await box(`${root} button`)).x).toBeGreaterThan(1.5)
    expect(await style(`${root} [data-slot=magnetic-popup]`, 'opacity')).toBe('0')
  })

  test('the elastic slider grows while hovered and follows a drag', async () => {
    const track = `${fx('elastic')} [role=slider] >> nth=0`
    await page.locator(track).scrollIntoViewIfNeeded()
    const t = await box(track)
    expect(t.height).toBeCloseTo(40, 0)
    await page.mouse.move(t.x + t.width / 2, t.y + t.height / 2)
    await settled(page, fx('elastic'))
    expect((await box(track)).height).toBeCloseTo(72, 0)
    const grown = await box(track)
    await page.mouse.down()
    await page.mouse.move(grown.x + 14 + (grown.width - 28) * 0.25, grown.y + 20, { steps: 3 })
    await page.mouse.up()
    expect(await page.locator(`${fx('elastic')} [data-readout=elastic]`).innerText()).toBe('25')
    await page.keyboard.press('End')
    expect(await page.locator(`${fx('elastic')} [data-readout=elastic]`).innerText()).toBe('100')
    // Left alone it shrinks back, moving what lies below it: the next case aims there.
    await page.mouse.move(0, 0)
    await expect.poll(async () => Math.round((await box(track)).height)).toBe(40)
    await settled(page, fx('elastic'))
  })

  test('every number animation lands on the new value', async () => {
    const root = fx('animated-number')
    await page.locator(root).scrollIntoViewIfNeeded()
    await page.click(`${root} [data-action=up]`)
    const texts = () => page.$$eval(`${root} [data-animation-demo] .sr-only`, (els) => els.map((e) => e.textContent))
    await expect.poll(texts).toEqual(Array(5).fill('1,100.01'))
    // the old value's layer leaves once its animation is over
    await expect.poll(() => page.locator(`${root} [data-layer]`).count()).toBe(0)
    await settled(page, root)
    // the roll columns sit on their digits: units of 1,100.01 -> "0" column moved to 0
    const roll = await page.$$eval(`${root} [data-animation-demo=roll] [data-digit]`, (els) => els.map((e) => [e.getAttribute('data-digit'), getComputedStyle(e).transform]))
    expect(roll.map(([d]) => d).join('')).toBe('110001')
    expect(roll[0]![1]).not.toBe('none')
  })

  test('the marquee moves and stops while hovered', async () => {
    const track = `${fx('marquee')} [data-slot=marquee-track]`
    await page.locator(fx('marquee')).scrollIntoViewIfNeeded()
    // The pass repeats, so the position wraps; the animation's clock does not.
    const clock = () =>
      page.$eval(track, (el) => {
        const a = el.getAnimations()[0]!
        return { state: a.playState, time: Number(a.currentTime), shift: new DOMMatrix(getComputedStyle(el).transform).m41 }
      })
    const a = await clock()
    await expect.poll(async () => (await clock()).time - a.time).toBeGreaterThan(100)
    const b = await clock()
    expect(b.state).toBe('running')
    expect(b.shift).toBeLessThan(0)
    await page.hover(fx('marquee'))
    await expect.poll(async () => (await clock()).state).toBe('paused')
    const held = await clock()
    // a paused clock stands still: a running one would have moved on within this
    await page.waitForTimeout(300)
    expect(await clock()).toEqual(held)
    await page.mouse.move(0, 0)
    await expect.poll(async () => (await clock()).state).toBe('running')
  })

  test('the typewriter types, the gradient paints only the glyphs', async () => {
    const text = `${fx('typewriter')} [data-slot=typewriter-text]`
    const seen = new Set<string>()
    await expect.poll(async () => seen.add(await page.locator(text).innerText()).size).toBeGreaterThan(3)
    const g = `${fx('gradient-text')} [data-slot=gradient-text] >> nth=0`
    expect(await style(g, 'background-clip')).toBe('text')
    expect(await style(g, 'color')).toBe('rgba(0, 0, 0, 0)')
    expect(await style(g, 'background-image')).toContain('linear-gradient')
  })

  test('confetti covers the window above everything, then completes', async () => {
    await page.locator(fx('confetti')).scrollIntoViewIfNeeded()
    // The layer is noted the moment it enters the page, however briefly it stays.
    await page.evaluate(() => {
      const w = window as unknown as { confettiSeen?: unknown[] }
      const observer = new MutationObserver(() => {
        const c = document.querySelector('body > canvas[data-slot=confetti]')
        if (!c || w.confettiSeen) return
        const cs = getComputedStyle(c)
        w.confettiSeen = [cs.zIndex, cs.pointerEvents, cs.position, c.getBoundingClientRect().width]
        observer.disconnect()
      })
      observer.observe(document.body, { childList: true })
    })
    await page.click(`${fx('confetti')} [data-action=confetti]`)
    const layer = page.locator('body > canvas[data-slot=confetti]')
    await expect.poll(() => page.evaluate(() => (window as unknown as { confettiSeen?: unknown[] }).confettiSeen)).toEqual(['9999', 'none', 'fixed', 1600])
    await layer.waitFor({ state: 'detached', timeout: 6000 })
    expect(await page.locator(`${fx('confetti')} [data-readout=confetti]`).innerText()).toBe('1 bursts done')
  })

  test('bento items span their columns and rows; the aspect box keeps 16:9', async () => {
    const items = `${fx('bento')} [data-slot=bento-grid-item]`
    const [wide, tall, one] = [await box(`${items} >> nth=0`), await box(`${items} >> nth=1`), await box(`${items} >> nth=2`)]
    expect(wide.width).toBeCloseTo(one.width * 2 + 12, 0)
    expect(tall.height).toBeCloseTo(180 * 2 + 12, 0)
    expect(one.height).toBeCloseTo(180, 0)
    const ar = await box(`${fx('aspect-ratio')} [data-slot=aspect-ratio]`)
    expect(ar.height).toBeCloseTo((ar.width * 9) / 16, 0)
  })

  test('the resizable handle stops at its bounds', async () => {
    const root = `${fx('resizable')}`
    await page.locator(root).scrollIntoViewIfNeeded()
    const outer = await box(root)
    const handle = await box(`${root} > [data-slot=resizable-handle]`)
    await page.mouse.move(handle.x + handle.width / 2, handle.y + 20)
    await page.mouse.down()
    await page.mouse.move(outer.x + outer.width * 0.05, handle.y + 20, { steps: 4 })
    await page.mouse.up()
    expect((await box(`${root} > [data-slot=resizable-first]`)).width / outer.width).toBeCloseTo(0.2, 2)
    expect(await page.locator(`${root} > [data-slot=resizable-first]`).innerText()).toContain('20%')
  })

  test('scrolling to the end of the list loads more until it is disabled', async () => {
    const root = fx('infinite')
    await page.locator(root).scrollIntoViewIfNeeded()
    const count = () => page.locator(`${root} p`).count()
    await expect.poll(async () => {
      await page.$eval(root, (el) => (el.scrollTop = el.scrollHeight))
      return count()
    }).toBe(60)
  })
})

describe('live chart', () => {
  const canvasStats = (sel: string) =>
    page.$eval(`${sel} canvas`, (c) => {
      const canvas = c as HTMLCanvasElement
      const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data
      let drawn = 0
      let faint = 0
      let green = 0
      let red = 0
      let hash = 0
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3]! > 40) drawn++
        if (data[i + 3]! > 8) faint++
        if (data[i + 1]! > 150 && data[i]! < 90 && data[i + 3]! > 150) green++
        if (data[i]! > 200 && data[i + 1]! < 100 && data[i + 3]! > 150) red++
        hash = (hash * 31 + data[i]! + data[i + 3]!) | 0
      }
      return { width: canvas.width, height: canvas.height, cssWidth: canvas.clientWidth, cssHeight: canvas.clientHeight, drawn, faint, green, red, hash }
    })

  // The gallery mounts the charts once their section comes into view (again
  // on a page opened anew).
  beforeEach(async () => {
    await page.locator('[data-gallery-section="chart"]').scrollIntoViewIfNeeded()
    await page.locator(chart('chart-line')).waitFor()
    await page.locator(chart('chart-line')).scrollIntoViewIfNeeded()
  })

  test('the canvas follows its box at pixel ratio 2 and draws the line, badge and value', async () => {
    // the line fades in from the loading wave first
    await expect.poll(async () => (await canvasStats(chart('chart-line'))).drawn).toBeGreaterThan(2000)
    const s = await canvasStats(chart('chart-line'))
    expect([s.width, s.height]).toEqual([s.cssWidth * 2, s.cssHeight * 2])
    const badge = page.locator(`${chart('chart-line')} [data-slot=chart-badge]`)
    await badge.waitFor()
    const value = await page.locator(`${chart('chart-line')} [data-slot=chart-value]`).innerText()
    expect(value).toMatch(/^\d{4}\.\d{2}$/)
    // the badge sits right of the plot, at the grid labels
    const b = await box(`${chart('chart-line')} [data-slot=chart-badge]`)
    const c = await box(chart('chart-line'))
    expect(b.x).toBeGreaterThan(c.x + c.width - 95)
  })

  test('the pointer scrubs and reports; leaving clears the report', async () => {
    const c = await box(chart('chart-line'))
    await page.mouse.move(c.x + c.width * 0.4, c.y + c.height / 2)
    await page.mouse.move(c.x + c.width * 0.45, c.y + c.height / 2, { steps: 3 })
    await expect.poll(() => page.locator(`${pane('chart')} [data-readout=chart-hover]`).innerText()).toMatch(/^\d{4}\.\d{2} · window 30s$/)
    await page.mouse.move(c.x - 50, c.y - 50)
    await expect.poll(() => page.locator(`${pane('chart')} [data-readout=chart-hover]`).innerText()).toBe('no hover · window 30s')
  })

  test('a window button moves the window and is shown as chosen', async () => {
    await page.click(`${chart('chart-line')} button[data-secs="300"]`)
    expect(await page.getAttribute(chart('chart-line'), 'data-window')).toBe('300')
    expect(await page.getAttribute(`${chart('chart-line')} button[data-secs="300"]`, 'aria-pressed')).toBe('true')
    expect(await page.locator(`${pane('chart')} [data-readout=chart-hover]`).innerText()).toContain('window 300s')
    await page.click(`${chart('chart-line')} button[data-secs="30"]`)
  })

  test('candles draw in both colours; the several-line chart and the loading wave draw too', async () => {
    await page.locator(chart('chart-candle')).scrollIntoViewIfNeeded()
    const stats = (demo: string) => () => canvasStats(chart(demo))
    await expect.poll(async () => { const c = await stats('chart-candle')(); return [c.green > 200, c.red > 200] }).toEqual([true, true])
    await expect.poll(async () => { const c = await stats('chart-series')(); return [c.green > 100, c.red > 100] }).toEqual([true, true])
    await expect.poll(async () => (await stats('chart-loading')()).faint).toBeGreaterThan(1000)
    expect(await page.locator(`${chart('chart-candle')} [data-slot=chart-badge]`).isVisible()).toBe(false)
  })

  test('a hidden page stops drawing and a shown one resumes', async () => {
    const hash = async () => (await canvasStats(chart('chart-line'))).hash
    const setHidden = (hidden: boolean) =>
      page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') })
        document.dispatchEvent(new Event('visibilitychange'))
      }, hidden)
    await setHidden(true)
    // a frame under way when the page hid may still draw
    await frames(page)
    const frozen = await hash()
    // nothing more is drawn while hidden: a drawing chart would have changed within this
    await page.waitForTimeout(400)
    expect(await hash()).toBe(frozen)
    await setHidden(false)
    await expect.poll(hash).not.toBe(frozen)
    expect(errors).toEqual([])
  })
})
