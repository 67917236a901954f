import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'
import { traderApi } from './support/tradingApi'

// Chart synchronisation in the product's trade workspace,
// against the local server. A second push connection of the same trader (and
// one of another trader) sends the sync frames.
const LOGIN = '10002'
let browser: Browser
let opened: PageWithErrors
let page: Page
let api: Awaited<ReturnType<typeof traderApi>>['api']

const trade = () => page.locator('[data-panel-id="top-right"] [data-testid="trade-widget"]')
const chart = () => trade().locator('[data-testid="chart-widget"]').first()
const panes = () => chart().locator('[data-testid="chart-canvas"] table tr').count()

// A push connection of a trader in the page, and the frames it sends.
async function openSyncSocket(name: string, login: string): Promise<void> {
  const token = (await traderApi(login)).token
  const url = `${inject('serverUrl').replace(/^http/, 'ws')}/app/ws?token=${token}`
  await page.evaluate(({ name, url }) => new Promise<void>((resolve, reject) => {
    const ws = new WebSocket(url)
    ;(window as any)[name] = ws
    ws.onopen = () => resolve()
    ws.onerror = () => reject(new Error('sync socket failed'))
  }), { name, url })
}
const sync = (socket: string, action: string, symbol: string, payload: unknown) =>
  page.evaluate(({ socket, frame }) => (window as any)[socket].send(JSON.stringify(frame)), { socket, frame: { op: 'chart_sync', data: { action, symbol, payload } } })

beforeAll(async () => {
  const trader = await traderApi(LOGIN)
  api = trader.api
  browser = await launchBrowser()
  opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  page = opened.page
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('chart synchronisation', () => {
  it('turns RSI on from the trader\'s other connection; another symbol, another trader or no "synced" change nothing', async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    await expect.poll(() => chart().getAttribute('data-ready')).toBe('true')
    await openSyncSocket('other', LOGIN)
    await openSyncSocket('stranger', '10001')
    const before = await panes()
    await sync('other', 'indicator_add', 'GBPUSD', { type: 'macd' })
    await sync('stranger', 'indicator_add', 'EURUSD', { type: 'stochastic' })
    await api('POST', '/test-control/push', { topic: 'chart:sync:EURUSD', data: { action: 'indicator_add', symbol: 'EURUSD', payload: { type: 'atr' } } })
    await sync('other', 'indicator_add', 'EURUSD', { type: 'rsi' })
    await expect.poll(panes).toBeGreaterThan(before)
    const withRsi = await panes()
    // and none of the others comes after it
    await page.waitForTimeout(300)
    expect(await panes()).toBe(withRsi)
    // Back to the first count: none of the frames before RSI (each a pane of its own) applied.
    await sync('other', 'indicator_remove', 'EURUSD', { type: 'rsi' })
    await expect.poll(panes).toBe(before)
  })

  it('logs no console errors', () => {
    expect(opened.errors).toEqual([])
  })
})
