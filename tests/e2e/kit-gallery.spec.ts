import { describe, expect, inject, test } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { inWebKit, openPage, pagePerFile } from './support/browser'
import { settled } from './support/settle'

// The kit gallery (gallery.html of the built UI) shows every kit component in a
// light and a dark pane.
let context: BrowserContext
let page: Page
let errors: string[]

pagePerFile(async (browser) => {
  ;({ page, context, errors } = await openPage(browser, inject('galleryUrl') + '/gallery.html'))
  await page.waitForSelector('[data-gallery-section]')
  return { context, page }
})

const pane = (theme: 'light' | 'dark', section: string) =>
  `[data-gallery-section="${section}"] [data-gallery-pane="${theme}"]`

describe('themes', () => {
  // Token values as #rrggbb, whatever colour syntax the minifier chose.
  const rootToken = (name: string) =>
    page.evaluate((n) => {
      const value = getComputedStyle(document.documentElement).getPropertyValue(n).trim()
      const ctx = Object.assign(document.createElement('canvas'), { width: 1, height: 1 }).getContext('2d')!
      ctx.fillStyle = value
      ctx.fillRect(0, 0, 1, 1)
      const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data
      return '#' + [r, g, b].map((x) => x!.toString(16).padStart(2, '0')).join('')
    }, name)

  test('the dark class and data-theme switch the root tokens without a reload', async () => {
    const marker = await page.evaluate(() => ((window as unknown as { __noReload: number }).__noReload = Math.random()))
    const cases: Array<[string, string | null, string, string, string]> = [
      // class, data-theme, background, surface, field background
      ['', 'light', '#f6f5f9', '#ffffff', '#ffffff'],
      ['dark', 'dark', '#0c1015', '#141820', '#171b24'],
      ['', null, '#f6f5f9', '#ffffff', '#ffffff'],
      ['', 'dark', '#0c1015', '#141820', '#171b24'],
      ['dark', null, '#0c1015', '#141820', '#171b24'],
      ['light', 'light', '#f6f5f9', '#ffffff', '#ffffff'],
    ]
    for (const [cls, theme, background, surface, field] of cases) {
      await page.evaluate(
        ([c, t]) => {
          const root = document.documentElement
          root.className = c ?? ''
          if (t === null) root.removeAttribute('data-theme')
          else root.setAttribute('data-theme', t!)
        },
        [cls, theme],
      )
      const got = [
        await rootToken('--zarn-background'),
        await rootToken('--zarn-surface'),
        await rootToken('--zarn-field-background'),
        await rootToken('--zarn-accent'),
      ]
      expect(got, `${cls}/${theme}`).toEqual([background, surface, field, '#09ada9'])
      const bodyBg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor)
      expect(bodyBg === 'rgb(12, 16, 21)').toBe(background === '#0c1015')
    }
    expect(await page.evaluate(() => (window as unknown as { __noReload?: number }).__noReload)).toBe(marker)
  })

  test('subtree panes keep their own theme whatever the root says', async () => {
    await page.evaluate(() => document.documentElement.classList.add('dark'))
    const bg = (sel: string) => page.$eval(sel, (el) => getComputedStyle(el).backgroundColor)
    expect(await bg(pane('light', 'tokens'))).toBe('rgb(246, 245, 249)')
    expect(await bg(pane('dark', 'tokens'))).toBe('rgb(12, 16, 21)')
    await page.evaluate(() => document.documentElement.classList.remove('dark'))
    expect(await bg(pane('dark', 'tokens'))).toBe('rgb(12, 16, 21)')
  })

  test('an opacity suffix mixes the token with transparency', async () => {
    const c = await page.$eval(`${pane('light', 'tokens')} [data-swatch="bg-accent/50"]`, (el) =>
      getComputedStyle(el).backgroundColor,
    )
    // #09ada9 at half alpha, mixed in oklab
    expect(c).toMatch(/^oklab\(.* \/ 0\.5\)$/)
  })
})

const box = async (sel: string) => (await page.locator(sel).first().boundingBox())!
// Markers, panels and slides move by transitions; read them once at rest.
const settle = () => settled(page)
const near = (a: number, b: number) => expect(Math.abs(a - b)).toBeLessThan(1.5)

describe('tabs marker', () => {
  test.each([
    ['tabs-primary', 'history', 'box'],
    ['tabs-secondary', 'triggered', 'bottom'],
    ['tabs-vertical', 'history', 'left'],
  ])('%s: the marker follows the chosen tab', async (demo, key, kind) => {
    const root = `${pane('light', 'navigation')} [data-demo="${demo}"]`
    for (const k of ['active', key]) {
      await page.click(`${root} [role=tab][data-key="${k}"]`)
      await settle()
      const tab = await box(`${root} [role=tab][data-key="${k}"]`)
      const marker = await box(`${root} [data-slot=tabs-marker]`)
      const list = await box(`${root} [role=tablist]`)
      if (kind === 'box') {
        near(marker.x, tab.x); near(marker.y, tab.y); near(marker.width, tab.width); near(marker.height, tab.height)
      } else if (kind === 'bottom') {
        near(marker.x, tab.x); near(marker.width, tab.width); near(marker.height, 2)
        near(marker.y + marker.height, list.y + list.height)
      } else {
        near(marker.y, tab.y); near(marker.height, tab.height); near(marker.width, 2); near(marker.x, list.x)
      }
    }
  })
  test('arrow keys skip the disabled tab and move the marker', async () => {
    const root = `${pane('dark', 'navigation')} [data-demo="tabs-primary"]`
    await page.click(`${root} [role=tab][data-key="triggered"]`)
    await page.keyboard.press('ArrowRight')
    await settle()
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-key'))
    expect(focused).toBe('history')
    near((await box(`${root} [data-slot=tabs-marker]`)).x, (await box(`${root} [data-key="history"]`)).x)
  })
})

describe('accordion grouping', () => {
  const root = () => `${pane('light', 'navigation')} [data-demo="accordion"]`
  const geometry = () =>
    page.$$eval(`${root()} [data-slot=accordion-item]`, (items) =>
      items.map((el) => {
        const cs = getComputedStyle(el)
        const r = (v: string) => (parseFloat(v) > 0 ? 1 : 0)
        return [
          r(cs.borderTopLeftRadius) + r(cs.borderTopRightRadius),
          r(cs.borderBottomLeftRadius) + r(cs.borderBottomRightRadius),
          parseFloat(cs.marginTop),
          parseFloat(cs.marginBottom),
        ]
      }),
    )
  test('the open item stands apart; closed runs form cards; closing rejoins them', async () => {
    const headers = page.locator(`${root()} [data-slot=accordion-trigger]`)
    await headers.nth(1).click()
    await settle()
    // [rounded top corners, rounded bottom corners, margin top, margin bottom]
    expect(await geometry()).toEqual([
      [2, 2, 0, 0],
      [2, 2, 10, 10],
      [2, 0, 0, 0],
      [0, 2, 0, 0],
    ])
    const radius = await page.$eval(`${root()} [data-slot=accordion-item][data-open]`, (el) =>
      parseFloat(getComputedStyle(el).borderTopLeftRadius),
    )
    near(radius, 2.5 * 0.5 * 13)
    const content = await box(`${root()} [data-slot=accordion-item][data-open] [data-slot=accordion-content]`)
    expect(content.height).toBeGreaterThan(10)
    await headers.nth(1).click()
    await settle()
    expect(await geometry()).toEqual([
      [2, 0, 0, 0],
      [0, 0, 0, 0],
      [0, 0, 0, 0],
      [0, 2, 0, 0],
    ])
    expect(await page.locator(`${root()} [data-slot=accordion-divider]`).count()).toBe(3)
  })
})

describe('carousel', () => {
  const index = (root: string) => page.getAttribute(root, 'data-index').then(Number)
  test('two per view over five slides stops at the last index', async () => {
    const root = `${pane('light', 'media')} [data-demo="carousel"]`
    for (let i = 0; i < 5; i++) {
      const next = page.locator(`${root} [aria-label="Next slide"]`)
      if ((await next.count()) === 0) break
      await next.click()
    }
    expect(await index(root)).toBe(3)
    expect(await page.locator(`${root} [aria-label="Next slide"]`).count()).toBe(0)
    await settle()
    // the last two slides fill the visible window
    const view = await box(`${root} > div.overflow-hidden`)
    const slides = page.locator(`${root} [data-slot=carousel-slide]`)
    const last = (await slides.nth(4).boundingBox())!
    const fourth = (await slides.nth(3).boundingBox())!
    near(fourth.x, view.x)
    near(last.x + last.width, view.x + view.width)
    await page.click(`${root} [aria-label="Go to slide 1"]`)
    expect(await index(root)).toBe(0)
    expect(await page.locator(`${root} [aria-label="Previous slide"]`).count()).toBe(0)
  })
  test('a looping carousel wraps both ways by keys', async () => {
    const root = `${pane('dark', 'media')} [data-demo="carousel-loop"]`
    await page.focus(root)
    await page.keyboard.press('ArrowLeft')
    expect(await index(root)).toBe(2)
    await page.keyboard.press('ArrowRight')
    expect(await index(root)).toBe(0)
    expect(await page.locator(`${root} [aria-label="Previous slide"]`).count()).toBe(1)
  })
})

test('meter fills take the automatic colours in both themes', async () => {
  const colours = { success: 'rgb(70, 201, 58)', warning: 'rgb(255, 186, 0)', danger: 'rgb(255, 71, 87)' }
  for (const theme of ['light', 'dark'] as const) {
    const got = await page.$$eval(`${pane(theme, 'progress')} [data-demo=meters] [role=meter][data-value]`, (els) =>
      els.map((el) => [
        el.getAttribute('data-value'),
        el.getAttribute('data-reverse') ? 'reverse' : 'normal',
        getComputedStyle(el.querySelector('[data-slot=meter-fill]')!).backgroundColor,
      ]),
    )
    expect(got).toEqual([
      ['10', 'normal', colours.danger],
      ['50', 'normal', colours.warning],
      ['80', 'normal', colours.success],
      ['10', 'reverse', colours.success],
      ['50', 'reverse', colours.warning],
      ['80', 'reverse', colours.danger],
    ])
  }
})

test('progress circle geometry', async () => {
  const root = `${pane('light', 'progress')} [data-demo="circle-60"]`
  const g = await page.$eval(root, (el) => {
    const svg = el.querySelector('svg')!
    const value = el.querySelector('[data-slot=progress-value]') as SVGCircleElement
    const cs = getComputedStyle(value)
    return {
      viewBox: svg.getAttribute('viewBox'),
      rotate: getComputedStyle(svg).rotate,
      r: value.r.baseVal.value,
      length: 2 * Math.PI * value.r.baseVal.value,
      offset: parseFloat(cs.strokeDashoffset),
      dash: cs.strokeDasharray,
      size: el.getBoundingClientRect().width,
      label: el.getAttribute('aria-label'),
      text: el.textContent?.trim(),
    }
  })
  expect(g.viewBox).toBe('0 0 36 36')
  expect(g.rotate).toBe('-90deg')
  expect(g.r).toBeCloseTo(15.915, 3)
  expect(g.length).toBeCloseTo(100, 1)
  expect(g.offset).toBeCloseTo(40, 1)
  expect(g.dash).toBe('100px')
  near(g.size, 2.25 * 13)
  expect(g.label).toBe('60% complete')
  expect(g.text).toBe('60%')
  const spin = await page.$eval(`${pane('light', 'progress')} [data-demo="circle-indeterminate"]`, (el) => ({
    label: el.getAttribute('aria-label'),
    offset: parseFloat(getComputedStyle(el.querySelector('[data-slot=progress-value]')!).strokeDashoffset),
    running: el.querySelector('svg')!.getAnimations().length > 0,
  }))
  expect(spin).toEqual({ label: 'Loading', offset: 75, running: true })
})

test('scroll shadow fades the edges that have more content beyond them', async () => {
  const sel = `${pane('light', 'media')} [data-demo="scroll-shadow"]`
  const fades = () =>
    page.$eval(sel, (el) => [el.hasAttribute('data-fade-top'), el.hasAttribute('data-fade-bottom'), getComputedStyle(el).maskImage])
  const [top, bottom, mask] = await fades()
  expect([top, bottom]).toEqual([false, true])
  expect(mask).toContain('linear-gradient')
  await page.$eval(sel, (el) => el.scrollTo(0, 60))
  await expect.poll(async () => (await fades()).slice(0, 2)).toEqual([true, true])
  await page.$eval(sel, (el) => el.scrollTo(0, el.scrollHeight))
  await expect.poll(async () => (await fades()).slice(0, 2)).toEqual([true, false])
})

test('image comparison follows a pointer drag and hides the before label near the start', async () => {
  const sel = `${pane('light', 'media')} [data-demo="image-compare"]`
  const b = await box(sel)
  await page.mouse.move(b.x + b.width * 0.5, b.y + b.height / 2)
  await page.mouse.down()
  await page.mouse.move(b.x + b.width * 0.05, b.y + b.height / 2, { steps: 4 })
  // the pointer is captured: leaving the box keeps the drag going
  await page.mouse.move(b.x - 40, b.y + b.height / 2, { steps: 2 })
  await page.mouse.up()
  expect(await page.getAttribute(sel, 'aria-valuenow')).toBe('0')
  expect(await page.isVisible(`${sel} [data-slot=image-compare-before-label]`)).toBe(false)
  expect(await page.isVisible(`${sel} [data-slot=image-compare-after-label]`)).toBe(true)
  const clip = await page.$eval(`${sel} [data-slot=image-compare-before]`, (el) => getComputedStyle(el).clipPath)
  expect(clip).toBe('inset(0px 100% 0px 0px)')
  await page.focus(sel)
  await page.keyboard.press('Shift+ArrowRight')
  expect(await page.getAttribute(sel, 'aria-valuenow')).toBe('10')
})

// A driver cannot ask WebKitGTK for reduced motion, which follows the desktop's setting.
test.skipIf(inWebKit)('reduced motion cuts every transition and animation short', async () => {
  const read = () =>
    page.$eval(`${pane('light', 'navigation')} [data-demo="accordion"] [data-slot=accordion-content]`, (el) => ({
      transition: getComputedStyle(el).transitionDuration,
      spinner: getComputedStyle(document.querySelector('[data-slot=spinner] svg')!).animationDuration,
    }))
  expect((await read()).transition).toBe('0.45s, 0.3s')
  await page.emulateMedia({ reducedMotion: 'reduce' })
  expect(await read()).toEqual({ transition: '1e-05s', spinner: '1e-05s' })
  await page.emulateMedia({ reducedMotion: 'no-preference' })
})

test('the gallery loads without console errors', () => {
  expect(errors).toEqual([])
})
