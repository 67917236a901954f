import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest'
import type { Browser, BrowserContext, Page } from 'playwright-core'
import { launchBrowser, openPage } from './support/browser'

// The kit gallery (gallery.html of the built UI) shows every kit component in a
// light and a dark pane.
let browser: Browser
let context: BrowserContext
let page: Page
let errors: string[]

beforeAll(async () => {
  browser = await launchBrowser()
  ;({ page, context, errors } = await openPage(browser, inject('appUrl') + '/gallery.html'))
  await page.waitForSelector('[data-gallery-section]')
})
afterAll(async () => {
  await context?.close()
  await browser?.close()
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

test('the gallery loads without console errors', () => {
  expect(errors).toEqual([])
})
