import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, Request } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { colourPixels } from './support/pixels'
import { LOGIN, pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// A replay created, played, sped up and traded from its widgets, and a backtest
// run to its results, all against the local server's simulator.
let browser: Browser
let opened: PageWithErrors
let page: Page
const sent: Request[] = []

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
  page.on('request', (r) => {
    if (r.url().includes('/app/simulator/')) sent.push(r)
  })
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

const lastSent = (method: string, path: RegExp) => [...sent].reverse().find((r) => r.method() === method && path.test(new URL(r.url()).pathname))
const toast = (text: string) => page.locator('[data-zarn-toast]', { hasText: text })

const panelIds = () => page.locator('[data-panel-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-panel-id')!))

// Splits the bottom panel and opens the widget in the new, empty one.
async function openWidget(title: string) {
  const before = await panelIds()
  await page.locator('[data-panel-id="bottom-right"]').getByRole('button', { name: 'Split Horizontal' }).first().click()
  await expect.poll(async () => (await panelIds()).length).toBeGreaterThan(before.length)
  const id = (await panelIds()).find((p) => !before.includes(p))!
  const made = page.locator(`[data-panel-id="${id}"]`)
  await made.getByRole('button', { name: 'Abrir widget' }).click()
  await made.locator('.widget-list').getByRole('button', { name: title, exact: true }).click()
}

describe('simulator sessions from the product build', () => {
  it('creates a replay with the untouched fields', async () => {
    await pickDemoBroker(page)
    await signIn(page)
    await page.waitForSelector('[data-panel-id="top-right"]')
    await openWidget('Replay Sessions')
    const list = page.getByTestId('replay-sessions')
    await list.getByRole('button', { name: 'New Replay' }).click()
    const dialog = page.getByTestId('replay-create')
    for (let i = 0; i < 3; i++) await dialog.getByRole('button', { name: 'Next' }).click()
    const created = page.waitForResponse((r) => r.url().endsWith('/app/simulator/sessions') && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: 'Create Session' }).click()
    const res = await created
    expect(res.status()).toBe(201)
    const body = res.request().postDataJSON()
    expect(body).toMatchObject({ mode: 'replay', symbol_id: 1, timeframe: 'M5', data_mode: 'candles' })
    expect(body.settings).toEqual({
      initial_balance: '10000', leverage: 100,
      fill_config: { spread: '2.0', slippage: '0.5', latency_ms: 100 },
      risk_rules: { margin_call: '100', stop_out: '50' },
      hedging_mode: 'netting', commission_config: { type: 'fixed', value: '0' }, swap_config: { enabled: false },
    })
    expect(Date.parse(body.to_time) - Date.parse(body.from_time)).toBe(7 * 86_400_000)
    await expect.poll(() => toast('Replay session created successfully').count()).toBeGreaterThan(0)
    await page.getByTestId('replay-session').getByTestId('playback-controls').waitFor()
    // The view opened its positions panel beside itself.
    await page.locator('[data-panel-id="bottom-right"]').getByTestId('simulator-positions').waitFor()
    expect(await list.getByTestId('session-row').count()).toBe(1)
  })

  it('plays, goes 5x and trades: the order, the open row, its close in the history', async () => {
    const view = page.getByTestId('replay-session')
    await view.getByRole('button', { name: 'Play' }).click()
    await expect.poll(() => lastSent('POST', /\/run$/) !== undefined).toBe(true)
    await expect.poll(() => view.getByText('Playing', { exact: true }).isVisible()).toBe(true)
    await expect.poll(() => view.getByTestId('order-buy').textContent(), { timeout: 15_000 }).toMatch(/BUY\s*\d\.\d{5}/)

    await view.locator('[data-speed="5"]').click()
    await expect.poll(() => toast('Playback speed set to 5x').count()).toBeGreaterThan(0)
    expect(lastSent('PUT', /\/speed$/)?.postDataJSON()).toEqual({ speed: 5 })

    await view.getByTestId('order-buy').click()
    await expect.poll(() => lastSent('POST', /\/orders$/) !== undefined).toBe(true)
    expect(lastSent('POST', /\/orders$/)?.postDataJSON()).toEqual({ type: 'market', side: 'buy', volume: '0.01' })
    const positions = page.getByTestId('simulator-positions')
    const row = positions.getByTestId('open-position-row')
    await expect.poll(() => row.count(), { timeout: 15_000 }).toBe(1)
    expect((await row.locator('td').nth(1).textContent())?.trim()).toBe('BUY')

    await row.getByTestId('close-position').click()
    await expect.poll(() => toast('closed successfully').count()).toBeGreaterThan(0)
    await expect.poll(() => row.count()).toBe(0)
    await positions.getByRole('button', { name: 'Trade History' }).click()
    await expect.poll(() => positions.getByTestId('closed-position-row').count()).toBe(1)
    expect(lastSent('DELETE', /\/positions\/[^/]+$/)).toBeDefined()
  })

  it('runs a backtest to "finished" with its results', async () => {
    await openWidget('Create Backtest')
    const form = page.getByTestId('backtest-create')
    const created = page.waitForResponse((r) => r.url().endsWith('/app/simulator/sessions') && r.request().method() === 'POST')
    await form.getByRole('button', { name: 'Create Backtest' }).click()
    expect((await created).status()).toBe(201)
    const view = page.getByTestId('backtest-session').last()
    await view.getByTestId('session-header').waitFor()
    // Every text the footer's connection label shows while the run's frames come in.
    await page.evaluate(() => {
      const el = document.querySelector('[data-testid="ws-status-label"]')!
      const seen: string[] = ((window as any).__labels = [el.textContent ?? ''])
      new MutationObserver(() => { if (seen.at(-1) !== el.textContent) seen.push(el.textContent ?? '') }).observe(el, { characterData: true, childList: true, subtree: true })
    })
    await view.getByRole('button', { name: 'Run' }).click()
    await expect.poll(() => view.getByTestId('session-status').textContent(), { timeout: 30_000 }).toBe('Finished')
    // The 30-day M5 run's chart holds every bar it played, not the newest events only.
    const { api } = await traderApi(LOGIN)
    const id = new URL(lastSent('POST', /\/run$/)!.url()).pathname.split('/').at(-2)!
    const record = await api<{ bars_total: number }>('GET', `/simulator/sessions/${id}`)
    expect(record.bars_total).toBeGreaterThan(8000)
    await expect.poll(() => view.getByTestId('session-chart').getAttribute('data-candles')).toBe(String(record.bars_total))
    // And they are on screen: the rising candles' colour on the chart's canvases.
    await expect.poll(() => colourPixels(view.getByTestId('session-chart'))).toBeGreaterThan(200)
    const labels: string[] = await page.evaluate(() => (window as any).__labels)
    expect(labels.filter((l) => l !== 'Excellent' && l !== 'Good')).toEqual([])
    await view.getByTestId('session-metrics').waitFor()
    await expect.poll(() => view.getByTestId('metric-total').textContent()).toBe('0')
    // The end's event comes before the record that says how far the run got.
    await expect.poll(() => view.getByTestId('progress-value').textContent()).toBe('100.00%')
    await expect.poll(() => toast('The backtesting session has completed successfully.').count()).toBeGreaterThan(0)
    expect(opened.errors).toEqual([])
  })
})

describe('a USDJPY replay on the trading engine\'s rules', () => {
  // The earlier replay stays mounted in its hidden tab.
  const view = () => page.locator('[data-panel-id="top-right"] [data-testid="replay-session"]:visible')
  const account = () => view().getByTestId('session-account')
  const margin = async () =>
    Number(((await account().locator('.row').filter({ has: page.locator('dt', { hasText: /^Margin$/ }) }).locator('dd').textContent()) ?? '').replace(/[$,]/g, ''))
  const positions = () => page.getByTestId('simulator-positions').filter({ hasText: view_id })
  const row = () => positions().getByTestId('open-position-row')
  let view_id = ''

  it('buys 0.1 lot in a 10,000 USD session for a margin of about 100 USD', async () => {
    const { symbolId } = await traderApi(LOGIN)
    await page.getByTestId('replay-sessions').getByRole('button', { name: 'New Replay' }).click()
    const dialog = page.getByTestId('replay-create')
    await dialog.locator('[data-pselect-trigger]').first().click()
    await page.locator('[data-pselect-list]').getByRole('option', { name: 'USDJPY', exact: true }).click()
    for (let i = 0; i < 3; i++) await dialog.getByRole('button', { name: 'Next' }).click()
    const created = page.waitForResponse((r) => r.url().endsWith('/app/simulator/sessions') && r.request().method() === 'POST')
    await dialog.getByRole('button', { name: 'Create Session' }).click()
    const res = await created
    expect(res.status()).toBe(201)
    expect(res.request().postDataJSON()).toMatchObject({ symbol_id: symbolId('USDJPY'), settings: { initial_balance: '10000', leverage: 100 } })
    const made = await res.json()
    view_id = (made.data ?? made).id
    await view().getByTestId('playback-controls').waitFor()
    await view().getByRole('button', { name: 'Play' }).click()
    await expect.poll(() => view().getByTestId('order-buy').textContent(), { timeout: 15_000 }).toMatch(/BUY\s*1\d\d\.\d{5}/)

    await view().getByTestId('order-volume').locator('input').fill('0.1')
    await view().getByTestId('order-buy').click()
    await expect.poll(() => row().count(), { timeout: 15_000 }).toBe(1)
    // 0.1 lot of a dollar base is 10,000 USD; at 1:100 it holds 100 USD, not yen.
    await expect.poll(margin, { timeout: 15_000 }).toBeGreaterThan(99)
    expect(await margin()).toBeLessThan(101)
    await row().getByTestId('close-position').click()
    await expect.poll(() => row().count()).toBe(0)
  })

  it('rests a buy limit from the panel and fills it when the replay\'s price comes down to it', async () => {
    const panel = view().getByTestId('order-panel')
    await panel.locator('[data-pselect-trigger]').click()
    await page.locator('[data-pselect-list]').getByRole('option', { name: 'Limit Order', exact: true }).click()
    await expect.poll(() => panel.getByText('Limit Price:').isVisible()).toBe(true)
    expect(await panel.getByTestId('order-buy').isDisabled()).toBe(true)
    expect(await panel.getByTestId('order-price').locator('input').getAttribute('placeholder')).toMatch(/^1\d\d\.\d{5}$/)

    // Half a pip under the ask; the market may pass it before the click lands, then the server refuses and we go again.
    let placed: { status: string; price: number } | null = null
    for (let tries = 0; !placed && tries < 5; tries++) {
      const ask = Number(((await panel.getByTestId('order-buy').textContent()) ?? '').replace(/^\D+/, ''))
      const limit = (ask - 0.005).toFixed(3)
      await panel.getByTestId('order-price').locator('input').fill(limit)
      const answer = page.waitForResponse((r) => /\/orders$/.test(new URL(r.url()).pathname) && r.request().method() === 'POST')
      await panel.getByTestId('order-buy').click()
      const res = await answer
      expect(res.request().postDataJSON()).toEqual({ type: 'limit', side: 'buy', volume: '0.1', price: limit })
      const answered = await res.json()
      if (res.ok()) placed = answered.data ?? answered
    }
    expect(placed?.status).toBe('pending')
    await expect.poll(() => row().count(), { timeout: 30_000 }).toBe(1)
    expect(await row().locator('td').nth(3).textContent()).toBe(Number(placed!.price).toFixed(5))
    await expect.poll(margin).toBeGreaterThan(99)
  })

  it('keeps one positions tab per replay after a neighbouring panel closes', async () => {
    const tabs = () => page.locator('.tab-title', { hasText: 'Simulator Positions' }).count()
    expect(await tabs()).toBe(2)
    // A panel split off across the replays' panel and closed again sets that panel up anew.
    const before = await panelIds()
    await page.locator('[data-panel-id="top-right"]').getByRole('button', { name: 'Split Vertical' }).first().click()
    await expect.poll(async () => (await panelIds()).length).toBeGreaterThan(before.length)
    const id = (await panelIds()).find((p) => !before.includes(p))!
    await page.locator(`[data-panel-id="${id}"]`).getByRole('button', { name: 'Close Panel' }).click()
    await expect.poll(() => page.locator(`[data-panel-id="${id}"]`).count()).toBe(0)
    await view().getByTestId('order-panel').waitFor()
    expect(await tabs()).toBe(2)
    expect(opened.errors).toEqual([])
  })
})

describe('replay tabs over restarts', () => {
  const positionTabs = () => page.locator('.tab-title', { hasText: 'Simulator Positions' }).count()
  const shownReplay = () => page.locator('[data-panel-id="top-right"] [data-testid="replay-session"]:visible')

  it('keep one positions tab per replay over three restarts', async () => {
    const before = await positionTabs()
    expect(before).toBe(2)
    for (let i = 0; i < 3; i++) {
      await page.reload()
      await shownReplay().getByTestId('playback-controls').waitFor({ timeout: 30_000 })
      expect(await positionTabs()).toBe(before)
    }
  })

  it('shows a replay whose session is gone as gone, and closes its tab on request', async () => {
    const { api, symbolId } = await traderApi(LOGIN)
    type Listed = { id: string; symbol_id: number }
    const list = await api<{ sessions: Listed[] } | Listed[]>('GET', '/simulator/sessions?mode=replay')
    const replays = Array.isArray(list) ? list : list.sessions
    expect(replays.length).toBe(2)
    // The EURUSD replay, playing since the first case: it has to stop before the server lets it go.
    const first = replays.find((s) => s.symbol_id === symbolId('EURUSD'))!
    expect(await page.locator('[data-tab-content]', { has: page.locator('[data-testid="replay-session"]') }).count()).toBe(2)
    await api('POST', `/simulator/sessions/${first.id}/stop`).catch(() => undefined)
    await api('DELETE', `/simulator/sessions/${first.id}`)

    await page.reload()
    const goneTab = page.locator('[data-tab-content]', { has: page.getByTestId('session-gone') })
    await expect.poll(() => goneTab.count(), { timeout: 30_000 }).toBe(1)
    const tabId = (await goneTab.getAttribute('data-tab-content'))!
    await page.locator(`[data-tab-id="${tabId}"]`).click()
    const gone = goneTab.getByTestId('session-gone')
    expect(await gone.textContent()).toContain('Session not found')
    expect(await gone.textContent()).toContain(first.id)
    expect(await page.getByText('Loading session...').filter({ visible: true }).count()).toBe(0)
    expect(await positionTabs()).toBe(2)
    await gone.getByTestId('session-gone-close').click()
    await expect.poll(() => page.locator(`[data-tab-id="${tabId}"]`).count()).toBe(0)
    // Its positions panel went with it.
    expect(await positionTabs()).toBe(1)
    // The other replay is still there, and nothing of the gone one is stored.
    expect(await page.locator('[data-tab-content]', { has: page.locator('[data-testid="replay-session"]') }).count()).toBe(1)
    expect(await page.evaluate(() => localStorage.getItem('vavediv:current-layout') ?? '')).not.toContain(tabId)
  })
})
