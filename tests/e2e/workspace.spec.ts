import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

const CATALOG_IDS =
  'trade, historical, tradingReport, traderPositions, auth, symbolBook, symbolWithPrices, orders, backtestingSessions, ' +
  'backtestingCreate, backtestingSession, replaySessions, replaySession, simulatorPositions, priceAlerts, botsList, botEditor, botOutput'

let browser: Browser
let opened: PageWithErrors
let page: Page

const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`)
const tabTitles = (id: string) => panel(id).locator('.tab-bar .tab').allTextContents().then((t) => t.map((s) => s.trim()))
const activeTitle = (id: string) => panel(id).locator('.tab-bar .tab--active').textContent().then((t) => t?.trim())
const panelIds = () => page.locator('[data-panel-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-panel-id')))
const storedTree = () => page.evaluate(() => JSON.stringify(JSON.parse(localStorage.getItem('vavediv:current-layout')!).root))

async function dragBy(from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y)
  await page.mouse.down()
  const steps = 6
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps)
  }
  await page.mouse.up()
}

async function centreOf(selector: ReturnType<Page['locator']>) {
  const box = (await selector.boundingBox())!
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 }
}

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the workspace against the local server', () => {
  it('starts with the default layout: symbol book left, trade top right, positions, orders and history below', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await page.waitForSelector('[data-panel-id="top-right"]')
    expect(await panelIds()).toEqual(['left', 'top-right', 'bottom-right'])
    expect(await tabTitles('left')).toEqual(['Symbol Book'])
    expect(await tabTitles('top-right')).toEqual(['Trade'])
    expect(await tabTitles('bottom-right')).toEqual(['Positions', 'orders', 'historical'])
    expect(await activeTitle('bottom-right')).toBe('Positions')
    const [l, tr, br] = await Promise.all(['left', 'top-right', 'bottom-right'].map((id) => panel(id).boundingBox()))
    expect(l!.x + l!.width).toBeLessThanOrEqual(tr!.x)
    expect(tr!.y + tr!.height).toBeLessThanOrEqual(br!.y)
    expect(tr!.width).toBeGreaterThan(l!.width * 3)
  })

  it('runs no endless animation once settled; the footer indicators blink by class', async () => {
    // Drawn without GL, every frame of an endless CSS animation is a repaint of the window.
    const endless = () => page.evaluate(() => document.getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
      .map((a) => `${(a as CSSAnimation).animationName} on ${((a.effect as KeyframeEffect).target as Element)?.className}`))
    await expect.poll(endless, { timeout: 15_000 }).toEqual([])
    const ping = page.getByTestId('ws-ping')
    await expect.poll(() => ping.getAttribute('class'), { timeout: 15_000 }).toContain('ws-ping--on')
    await expect.poll(() => ping.getAttribute('class')).not.toContain('ws-ping--on')
  })

  it('splits a panel, opens a widget from the empty panel, and keeps the tree over a reload', async () => {
    await panel('top-right').getByRole('button', { name: 'Split Horizontal' }).click()
    const ids = await panelIds()
    expect(ids).toHaveLength(4)
    const made = ids.find((id) => id!.startsWith('panel_'))!
    expect(ids.indexOf(made)).toBe(ids.indexOf('top-right') + 1)
    const fresh = panel(made)
    expect(await fresh.getByText('Panel vacío').isVisible()).toBe(true)
    await fresh.getByRole('button', { name: 'Abrir widget' }).click()
    expect(await fresh.getByText('Widgets disponibles').isVisible()).toBe(true)
    // A panel made by splitting offers every widget.
    expect(await fresh.locator('.widget-list button').count()).toBe(28)
    await fresh.locator('.widget-list').getByRole('button', { name: 'Price Alerts' }).click()
    expect(await tabTitles(made)).toEqual(['Price Alerts'])

    const before = await storedTree()
    await page.reload()
    await page.waitForSelector(`[data-panel-id="${made}"]`)
    expect(await panelIds()).toEqual(ids)
    expect(await tabTitles(made)).toEqual(['Price Alerts'])
    expect(await storedTree()).toBe(before)
  })

  it('activates a tab moved 4 px and moves a tab dragged onto another tab bar', async () => {
    const orders = panel('bottom-right').locator('.tab', { hasText: 'orders' })
    const start = await centreOf(orders)
    await dragBy(start, { x: start.x + 4, y: start.y })
    expect(await activeTitle('bottom-right')).toBe('orders')
    expect(await tabTitles('bottom-right')).toEqual(['Positions', 'orders', 'historical'])

    const historical = panel('bottom-right').locator('.tab', { hasText: 'historical' })
    const from = await centreOf(historical)
    const bar = (await panel('top-right').locator('.tab-bar').boundingBox())!
    await dragBy(from, { x: bar.x + bar.width - 260, y: bar.y + bar.height / 2 })
    expect(await tabTitles('bottom-right')).toEqual(['Positions', 'orders'])
    expect(await tabTitles('top-right')).toEqual(['Trade', 'historical'])
    expect(await activeTitle('top-right')).toBe('historical')
    expect(await page.locator('.tab-drag-overlay').count()).toBe(0)
  })

  it('opens the DOM panel with Ctrl+D, showing that it is not in the catalog and the catalog ids in order', async () => {
    await page.locator('footer').click({ position: { x: 400, y: 10 } })
    await page.keyboard.press('Control+d')
    const tab = panel('top-right').locator('.tab', { hasText: 'DOM Panel' })
    await expect.poll(() => tab.count()).toBe(1)
    const body = panel('top-right').locator('.widget-missing:visible')
    expect(await body.textContent()).toContain('Component "dom" not found in catalog')
    expect((await body.textContent())!.replace(/\s+/g, ' ')).toContain(`Available: ${CATALOG_IDS}`)
  })

  it('zooms to 154 % and a 20 px root font with Ctrl+= eight times, and back with Ctrl+0', async () => {
    const zoom = page.getByTestId('zoom-indicator')
    expect(await zoom.count()).toBe(0)
    for (let i = 0; i < 8; i++) await page.keyboard.press('Control+Equal')
    await expect.poll(() => zoom.textContent()).toContain('154%')
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe('20px')
    await page.keyboard.press('Control+0')
    await expect.poll(() => zoom.count()).toBe(0)
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe('13px')
  })

  it('saves layout "A", and loading it after a split restores the tree', async () => {
    const saved = await storedTree()
    await page.getByTestId('layout-manager').click()
    await page.getByRole('button', { name: 'Guardar Layout' }).click()
    await page.getByPlaceholder('Nombre del layout...').fill('  A  ')
    await page.getByRole('button', { name: 'Guardar', exact: true }).click()
    const idsBefore = await panelIds()

    await panel('bottom-right').getByRole('button', { name: 'Split Vertical' }).click()
    expect(await panelIds()).toHaveLength(idsBefore.length + 1)

    await page.getByTestId('layout-manager').click()
    await page.getByTestId('saved-layout').filter({ hasText: /^\s*A\s*$/ }).click()
    await expect.poll(() => panelIds()).toEqual(idsBefore)
    expect(await storedTree()).toBe(saved)
    expect((await page.getByTestId('layout-manager').textContent())!.trim()).toBe('A')
  })

  it('toggles the shortcut help with Ctrl+/ and shows the held modifier in the footer', async () => {
    const help = page.getByTestId('shortcuts-help')
    await page.keyboard.down('Control')
    await expect.poll(() => page.getByTestId('keycaps').textContent()).toContain('Ctrl')
    await page.keyboard.press('Slash')
    await page.keyboard.up('Control')
    await expect.poll(() => help.isVisible()).toBe(true)
    const text = (await help.textContent())!.replace(/\s+/g, ' ')
    for (const part of ['Atajos de Teclado', '📦 Widgets', '🎨 Layouts', '🧭 Navegación', '⚙️ General',
      '💡 Tip: Presiona Ctrl+/ en cualquier momento para ver esta ayuda']) expect(text).toContain(part)
    const rows = await help.locator('section div:has(> kbd)').evaluateAll((els) =>
      els.map((el) => `${el.querySelector(':scope > span')?.textContent} = ${el.querySelector(':scope > kbd')?.textContent}`))
    expect(rows).toEqual(expect.arrayContaining(['Mostrar Todos los Atajos = Ctrl+/', 'Abrir DOM Panel = Ctrl+D', 'Resetear a Layout por Defecto = Ctrl+⇧+R']))
    await page.keyboard.press('Control+Slash')
    await expect.poll(() => help.count()).toBe(0)
  })

  it('shows the version and the connection state in the footer', async () => {
    expect(await page.getByTestId('app-version').textContent()).toBe('v1.5.2')
    // Signed in, the window connects to the local server and the footer says so.
    await expect.poll(() => page.getByTestId('ws-status-label').textContent(), { timeout: 15_000 })
      .toMatch(/^(Excellent|Good|Fair|Poor|Connected)$/)
    expect(opened.errors).toEqual([])
  })
})
