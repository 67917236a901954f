import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { inWebKit, launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { holdRequests } from './support/requests'
import { steady } from './support/settle'
import { pickDemoBroker, PASSWORD, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// The default workspace as a new trader meets it: at the largest and the
// smallest supported window, light and dark, at three zoom levels.
const ARTIFACTS = path.resolve(fileURLToPath(new URL('../..', import.meta.url)), 'build/test-results/layout')

let browser: Browser
let opened: PageWithErrors
let page: Page
let login = ''

async function newDemoTrader(): Promise<string> {
  const root = `${inject('serverUrl')}/app`
  const groups = (await (await fetch(`${root}/trading-groups/demos`)).json()) as { data: { id: number }[] }
  const res = await fetch(`${root}/accounts?demo=true`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-App-Variant': 'trader' },
    body: JSON.stringify({
      first_name: 'Layout', last_name: 'Check', master_password: PASSWORD, investor_password: PASSWORD, group_id: groups.data[0]!.id,
      leverage: 100, balance: 100000,
    }),
  })
  const made = (await res.json()) as { data: { number: string | number } }
  return String(made.data.number)
}

// Elements whose content is wider or taller than their box, or that leave the window.
function clippedIn(page: Page, selector: string) {
  return page.locator(selector).evaluateAll((els) =>
    els
      .filter((el) => (el as HTMLElement).offsetParent !== null)
      .filter((el) => {
        const e = el as HTMLElement
        const r = e.getBoundingClientRect()
        // A grid too narrow for its columns scrolls sideways to the ones beyond its edge.
        const view = e.closest('.ag-center-cols-viewport')
        const scrolls = !!view && view.scrollWidth > view.clientWidth + 1
        const outside = !scrolls && (r.right > window.innerWidth + 0.5 || r.left < -0.5) || r.bottom > window.innerHeight + 0.5
        return outside || e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1
      })
      .map((el) => `${el.getAttribute('data-testid') ?? el.className}: "${el.textContent?.trim()}"`),
  )
}

// Pairs of buttons in one bar whose boxes overlap.
function overlapping(page: Page, bar: string, item: string) {
  return page.locator(bar).evaluateAll((bars, sel) => {
    const out: string[] = []
    for (const b of bars) {
      if ((b as HTMLElement).offsetParent === null) continue
      const boxes = [...b.querySelectorAll(sel)]
        .filter((e) => (e as HTMLElement).offsetParent !== null)
        .map((e) => ({ e, r: e.getBoundingClientRect() }))
        .filter(({ r }) => r.width > 0 && r.height > 0)
      for (let i = 0; i < boxes.length; i++)
        for (let j = i + 1; j < boxes.length; j++) {
          // A tab's own close button sits inside it.
          if (boxes[i]!.e.contains(boxes[j]!.e) || boxes[j]!.e.contains(boxes[i]!.e)) continue
          const a = boxes[i]!.r
          const c = boxes[j]!.r
          const w = Math.min(a.right, c.right) - Math.max(a.left, c.left)
          const h = Math.min(a.bottom, c.bottom) - Math.max(a.top, c.top)
          if (w > 0.5 && h > 0.5) out.push(`${boxes[i]!.e.textContent?.trim() || boxes[i]!.e.getAttribute('aria-label')} / ${boxes[j]!.e.textContent?.trim() || boxes[j]!.e.getAttribute('aria-label')}`)
        }
    }
    return out
  }, item)
}

// The faces the browser actually drew a node's text with (not the CSS list it was asked for).
async function drawnFaces(page: Page, selector: string): Promise<{ familyName: string; isCustomFont: boolean }[]> {
  const cdp = await page.context().newCDPSession(page)
  try {
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 })
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId })
    return fonts.map(({ familyName, isCustomFont }) => ({ familyName, isCustomFont }))
  } finally {
    await cdp.detach()
  }
}

// WebKit cannot say which face drew a node. Its text (or only the emoji or the
// rest of it) is laid out again with the node's own font settings, once in its
// own family list and once in each family alone: the families that give the
// same width are the ones that can have drawn it. A bundled face that did not
// load falls back, and matches with the system's.
async function familiesDrawing(page: Page, selector: string, families: string[], part: 'all' | 'emoji' | 'text' = 'all'): Promise<string[]> {
  await page.evaluate(() => document.fonts.ready.then(() => null))
  return page.locator(selector).first().evaluate((el, [fams, which]) => {
    const cs = getComputedStyle(el)
    const emoji = /\p{Extended_Pictographic}\uFE0F?/gu
    const all = el.textContent ?? ''
    const text = which === 'emoji' ? (all.match(emoji) ?? []).join('') : which === 'text' ? all.replace(emoji, '').trim() : all
    const width = (family: string) => {
      const s = document.createElement('span')
      for (const p of ['fontWeight', 'fontStyle', 'fontStretch', 'fontFeatureSettings', 'fontVariationSettings', 'textTransform'] as const)
        s.style[p] = cs[p]
      // At 1000 px: the engine rounds each glyph's advance to a pixel, and two
      // monospace faces 0.002 em apart measure the same at a smaller size.
      const scale = 1000 / parseFloat(cs.fontSize)
      s.style.fontSize = '1000px'
      if (cs.letterSpacing !== 'normal') s.style.letterSpacing = `${parseFloat(cs.letterSpacing) * scale}px`
      Object.assign(s.style, { fontFamily: family, position: 'absolute', whiteSpace: 'pre', visibility: 'hidden' })
      s.textContent = text
      document.body.appendChild(s)
      const w = s.getBoundingClientRect().width
      s.remove()
      return w
    }
    const drawn = width(cs.fontFamily)
    return (fams as string[]).filter((f) => Math.abs(width(`"${f}"`) - drawn) < 0.01)
  }, [families, part] as const)
}

beforeAll(async () => {
  login = await newDemoTrader()
  const trader = await traderApi(login)
  const order = (code: string, side: number, type: number, limit: string | null) =>
    trader.api('POST', '/orders', {
      account_id: trader.accountId, symbol_id: trader.symbolId(code), side, type, tif: 0, qty: '0.01',
      limit_price: limit, stop_price: null, stop_loss: null, take_profit: null,
    })
  await order('EURUSD', 0, 0, null)
  await order('USDJPY', 1, 0, null)
  await order('EURUSD', 0, 1, '0.50000')
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  mkdirSync(ARTIFACTS, { recursive: true })
}, 90_000)

afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

async function setUp(width: number, height: number, theme: 'light' | 'dark', zoom: number) {
  await page.setViewportSize({ width, height })
  await page.evaluate(([t, z]) => {
    document.documentElement.classList.toggle('dark', t === 'dark')
    document.documentElement.setAttribute('data-theme', t)
    document.documentElement.style.fontSize = `${z}px`
  }, [theme, zoom] as const)
  // The grids fit their columns and rows to the new size and zoom.
  await steady(page, '.ag-header-cell, .ag-row, [data-testid="symbol-row"], .tab')
}

const SIZES = [[1920, 1080], [1280, 720]] as const
const CASES = SIZES.flatMap(([w, h]) => (['light', 'dark'] as const).flatMap((theme) => [10, 13, 20].map((zoom) => ({ w, h, theme, zoom }))))

describe('the default workspace of a signed-in demo trader', () => {
  it('signs in to the default workspace with two positions and a pending order', async () => {
    await pickDemoBroker(page)
    await signIn(page, login)
    await expect.poll(() => page.locator('[data-testid="positions-widget"] .ag-center-cols-container .ag-row').count(), { timeout: 30_000 }).toBe(2)
  }, 60_000)

  it.each(CASES)('$w x $h, $theme, zoom $zoom: prices, profits and close buttons fit; no buttons overlap', async ({ w, h, theme, zoom }) => {
    await setUp(w, h, theme, zoom)
    const clipped = [
      ...(await clippedIn(page, '[data-testid="row-bid"], [data-testid="row-spread"], [data-testid="row-ask"]')),
      ...(await clippedIn(page, '[data-testid="positions-widget"] [data-testid="cell-profit"], [data-testid="positions-widget"] [data-testid="current-price"]')),
      ...(await clippedIn(page, '[data-testid="positions-widget"] [data-testid="close-position"]')),
      ...(await clippedIn(page, '[data-testid="account-bar"] b')),
    ]
    expect(clipped).toEqual([])
    if (theme === 'light' && zoom === 13) await page.screenshot({ path: path.join(ARTIFACTS, `default-workspace-${w}x${h}.png`) })
    // Both positions' profit and close button are drawn inside the grid's visible part.
    const inView = await page.locator('[data-testid="positions-widget"] [data-testid="close-position"]').evaluateAll((els) =>
      els.map((e) => {
        const view = e.closest('.ag-root')!.getBoundingClientRect()
        const r = e.getBoundingClientRect()
        return r.left >= view.left - 0.5 && r.right <= view.right + 0.5
      }))
    expect(inView).toEqual([true, true])
    expect(await overlapping(page, '.tab-bar', '.tab, button')).toEqual([])
    // The grid's text, rows, columns and small labels follow the zoom like the rest.
    const grid = await page.locator('[data-testid="positions-widget"] .ag-center-cols-container .ag-row').first().evaluate((row) => {
      const size = (e: Element) => Math.round(parseFloat(getComputedStyle(e).fontSize) * 10) / 10
      const pct = row.closest('.ag-root')!.querySelector('[data-testid="cell-profit"] + span')!
      const minWidth = row.closest('.ag-root')!.querySelector('.ag-header-cell[col-id="current_price"]')!.getBoundingClientRect().width
      return { cell: size(row.querySelector('.ag-cell')!), label: size(pct), height: row.getBoundingClientRect().height, minWidth }
    })
    expect(grid.cell).toBe(zoom)
    expect(grid.label).toBeCloseTo((10 * zoom) / 13, 0)
    expect(grid.height).toBe(Math.round((40 * zoom) / 13))
    expect(grid.minWidth).toBeGreaterThanOrEqual(Math.round((140 * zoom) / 13) - 1)
    // Every visible book row shows its bid and ask, apart from each other, in
    // every window and at every zoom.
    const rows = await page.locator('[data-testid="symbol-row"]').evaluateAll((els) =>
      els.filter((e) => (e as HTMLElement).getBoundingClientRect().bottom < window.innerHeight).map((e) => {
        const box = e.getBoundingClientRect()
        // The price's own text, not the cell it is aligned in.
        const text = (sel: string) => {
          const range = document.createRange()
          range.selectNodeContents(e.querySelector(`${sel} > div:last-child`)!)
          return range.getBoundingClientRect()
        }
        const bid = text('[data-testid="row-bid"]')
        const ask = text('[data-testid="row-ask"]')
        const inRow = (r: DOMRect) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5 && r.width > 0
        const sameLine = Math.min(bid.bottom, ask.bottom) - Math.max(bid.top, ask.top) > 0.5
        const apart = !sameLine || ask.left - bid.right >= 4
        return `${e.getAttribute('data-code')}: ${inRow(bid) && inRow(ask) ? '' : 'cut'}${apart ? '' : ' touching'}`
      }))
    expect(rows.length).toBeGreaterThan(0)
    expect(rows.filter((r) => !r.endsWith(': '))).toEqual([])
  })

  it('shows a pending order\'s created time in full at the smallest window', async () => {
    await setUp(1280, 720, 'light', 13)
    await page.locator('[data-panel-id="bottom-right"] .tab', { hasText: 'orders' }).click()
    const created = page.locator('[data-testid="orders-widget"] .ag-center-cols-container [col-id="time"]').first()
    await expect.poll(() => created.count(), { timeout: 15_000 }).toBe(1)
    expect(await created.evaluate((el) => el.scrollWidth <= el.clientWidth + 1)).toBe(true)
    await page.locator('[data-panel-id="bottom-right"] .tab', { hasText: 'Positions' }).click()
  })

  it('keeps the connection popover inside the window with an age of zero or more', async () => {
    await setUp(1280, 720, 'light', 13)
    await page.getByTestId('ws-status').click()
    const pop = page.getByTestId('ws-popover')
    const box = (await pop.boundingBox())!
    expect(box.x).toBeGreaterThanOrEqual(0)
    expect(box.x + box.width).toBeLessThanOrEqual(1280)
    // Read as it ages over a second.
    for (let i = 0; i < 3; i++) {
      expect(Number((await page.getByTestId('ws-last-msg').textContent())!.replace('ms', ''))).toBeGreaterThanOrEqual(0)
      await page.waitForTimeout(400)
    }
    await page.keyboard.press('Escape')
  })

  it('draws text, prices and code in the bundled faces and emoji in the emoji font', async () => {
    await setUp(1920, 1080, 'light', 13)
    // The system here has only DejaVu: these names can come from nowhere but the app's own files.
    // A tick may redraw the price between finding the node and asking for its faces.
    const bid = '[data-testid="row-bid"] > div:last-child'
    if (inWebKit) await expect.poll(() => familiesDrawing(page, bid, ['Inter', 'DejaVu Sans'])).toEqual(['Inter'])
    else await expect.poll(() => drawnFaces(page, bid)).toEqual([{ familyName: 'Inter', isCustomFont: true }])
    await page.getByTestId('keycaps').click()
    const help = page.getByTestId('shortcuts-help')
    await help.waitFor()
    const kbd = '[data-testid="shortcuts-help"] kbd'
    const h4 = '[data-testid="shortcuts-help"] h4'
    if (inWebKit) {
      expect(await familiesDrawing(page, kbd, ['JetBrains Mono', 'DejaVu Sans Mono'])).toEqual(['JetBrains Mono'])
      expect(await familiesDrawing(page, h4, ['Inter', 'DejaVu Sans'], 'text')).toEqual(['Inter'])
      expect(await familiesDrawing(page, h4, ['Noto Color Emoji'], 'emoji')).toEqual(['Noto Color Emoji'])
    } else {
      expect(await drawnFaces(page, kbd)).toEqual([{ familyName: 'JetBrains Mono', isCustomFont: true }])
      const heading = await drawnFaces(page, h4)
      expect(heading.map((f) => f.familyName).sort()).toEqual(['Inter SemiBold', 'Noto Color Emoji'])
      expect(heading.find((f) => f.familyName.startsWith('Inter'))?.isCustomFont).toBe(true)
    }
    await page.keyboard.press('Escape')
    await help.waitFor({ state: 'detached' })
  })

  it('lets the rail toggle\'s tooltip go with the pointer', async () => {
    await setUp(1280, 720, 'light', 13)
    const toggle = page.getByTestId('rail-toggle')
    const tips = () => page.locator('[role="tooltip"]').evaluateAll((els) => els.map((e) => e.textContent?.trim()))
    // Pressed after resting on it longer than a tooltip's delay; after a press, no
    // tooltip may come within that delay either.
    const press = async (x: number, y: number) => {
      await page.mouse.move(x, y, { steps: 2 })
      await page.waitForTimeout(300)
      await page.mouse.down()
      await page.mouse.up()
    }
    // Collapsing pulls the button out from under the pointer, which stays put.
    const wide = (await toggle.boundingBox())!
    await press(wide.x + wide.width - 8, wide.y + wide.height / 2)
    await page.waitForTimeout(500)
    expect(await tips()).toEqual([])
    // Hovering the collapsed button still names it, and leaving it takes the name away.
    const narrow = (await toggle.boundingBox())!
    await page.mouse.move(narrow.x + narrow.width / 2, narrow.y + narrow.height / 2, { steps: 2 })
    await expect.poll(tips).toEqual(['Expandir'])
    await press(narrow.x + narrow.width / 2, narrow.y + narrow.height / 2)
    await page.waitForTimeout(500)
    expect(await tips()).toEqual([])
    await page.mouse.move(700, 300, { steps: 2 })
  })

  it('selects no text and scrolls no list sideways while a tab is dragged', async () => {
    await setUp(1920, 1080, 'light', 13)
    const tab = (await page.locator('[data-panel-id="bottom-right"] .tab').nth(1).boundingBox())!
    const book = (await page.locator('[data-testid="book-list"]').boundingBox())!
    await page.mouse.move(tab.x + tab.width / 2, tab.y + tab.height / 2)
    await page.mouse.down()
    for (let i = 1; i <= 8; i++) await page.mouse.move(tab.x - ((tab.x - book.x - 20) * i) / 8, tab.y - ((tab.y - book.y - 40) * i) / 8)
    const during = await page.evaluate(() => window.getSelection()?.toString() ?? '')
    await page.mouse.up()
    expect(during).toBe('')
    expect(await page.locator('[data-testid="book-list"]').evaluate((el) => el.scrollLeft)).toBe(0)
  })
})

describe('the login page of a new trader', () => {
  let fresh: PageWithErrors
  beforeAll(async () => {
    fresh = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
    await fresh.page.setViewportSize({ width: 1280, height: 720 })
  })
  afterAll(async () => {
    await fresh?.context.close()
  })

  it('draws the wordmark as the product\'s name in the bundled sans', async () => {
    const mark = fresh.page.getByRole('img', { name: 'Zeviruv Ozad' })
    await mark.waitFor()
    expect((await mark.textContent())?.trim()).toBe('Zeviruv Ozad')
    expect(await clippedIn(fresh.page, '[data-testid="login-wordmark"], [data-testid="login-wordmark"] span')).toEqual([])
    const word = '[data-testid="login-wordmark"] span'
    if (inWebKit) expect(await familiesDrawing(fresh.page, word, ['Inter', 'DejaVu Sans'])).toEqual(['Inter'])
    else {
      const faces = await drawnFaces(fresh.page, word)
      expect(faces.map((f) => [f.familyName.split(' ')[0], f.isCustomFont])).toEqual([['Inter', true]])
    }
  })

  it('opens the demo form where it stays while its trading groups arrive', async () => {
    const { page: p } = fresh
    // The groups come from the real server, once the form has been seen waiting for them.
    const release = await holdRequests(p, '/trading-groups/demos')
    await pickDemoBroker(p)
    await p.getByRole('button', { name: 'Create account' }).click()
    await p.getByTestId('demo-form-loading').waitFor()
    const back = p.getByRole('button', { name: 'Sign in' })
    const before = await back.boundingBox()
    await release()
    await p.getByTestId('demo-form-loading').waitFor({ state: 'detached', timeout: 10_000 })
    expect(await p.locator('input[name="first_name"]').isVisible()).toBe(true)
    expect(await back.boundingBox()).toEqual(before)
  })
})
