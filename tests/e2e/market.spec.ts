import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page, WebSocket as PageSocket } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { serveProbe, type ProbePages } from './support/probe'
import { LOGIN, PASSWORD, pickDemoBroker, signIn, testVault } from './support/session'

// The application's connection and market-data stores in Chromium against the
// local server: a bare probe page holds them, the spec plays the market
// through the server's test-control routes. The signed-in workspace's footer
// shows the same connection's state.
const server = () => inject('serverUrl')

let browser: Browser
let probe: ProbePages | undefined
let probeUrl: string

async function control(route: string, body: unknown = {}) {
  const res = await fetch(`${server()}/test-control/${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
  expect(res.status, `test-control/${route}`).toBe(200)
  return ((await res.json()) as { data: unknown }).data
}

async function api(route: string, init: { method?: string; token?: string; body?: unknown } = {}) {
  const res = await fetch(`${server()}/app${route}`, {
    method: init.method ?? 'GET',
    headers: { 'Content-Type': 'application/json', 'X-App-Variant': 'trader', ...(init.token ? { Authorization: `Bearer ${init.token}` } : {}) },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  })
  const body = (await res.json()) as { data: any }
  expect(res.status, `${route}: ${JSON.stringify(body)}`).toBeLessThan(300)
  return body.data
}

async function marketBuy(code: string): Promise<number> {
  const session = await api('/auth/login', { method: 'POST', body: { login: LOGIN, password: PASSWORD } })
  const symbol = await api(`/md/symbols/filter?code=${code}`, { token: session.token })
  const order = await api('/orders', {
    method: 'POST',
    token: session.token,
    body: { account_id: session.account.id, symbol_id: symbol.id, side: 0, type: 0, tif: 0, qty: 0.01, limit_price: null, stop_price: null, stop_loss: null, take_profit: null },
  })
  await api(`/positions/${order.position.id}/close`, { method: 'POST', token: session.token, body: {} })
  return Number(order.fill_price ?? order.position.avg_price)
}

// Frames the page's sockets send, parsed, per socket in opening order.
function recordSockets(page: Page) {
  const sockets: Array<{ ws: PageSocket; sent: Array<Record<string, unknown>> }> = []
  page.on('websocket', (ws) => {
    const rec = { ws, sent: [] as Array<Record<string, unknown>> }
    sockets.push(rec)
    ws.on('framesent', (f) => rec.sent.push(JSON.parse(String(f.payload))))
  })
  return sockets
}

// Topics a socket holds after its frames: "sub" adds, "unsub" removes.
function heldTopics(sent: Array<Record<string, unknown>>): string[] {
  const held = new Set<string>()
  for (const f of sent) for (const t of (f.topics as string[] | undefined) ?? []) f.op === 'sub' ? held.add(t) : f.op === 'unsub' && held.delete(t)
  return [...held].sort()
}

const subscribedTopics = (sent: Array<Record<string, unknown>>) =>
  [...new Set(sent.filter((f) => f.op === 'sub').flatMap((f) => f.topics as string[]))].sort()

beforeAll(async () => {
  probe = await serveProbe('market.html')
  probeUrl = probe.url
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await probe?.close()
})

describe.skipIf(!inject('serverUrl'))('market data against the local server', () => {
  let opened: PageWithErrors
  let page: Page
  let sockets: ReturnType<typeof recordSockets>

  beforeAll(async () => {
    opened = await openPage(browser, 'about:blank')
    page = opened.page
    sockets = recordSockets(page)
    await page.goto(`${probeUrl}/market.html`)
    await page.waitForFunction(() => 'marketProbe' in window)
  })
  afterAll(async () => {
    await opened?.context.close()
  })

  const probe = <T>(fn: string, ...args: unknown[]) =>
    page.evaluate(([f, a]) => (window as any).marketProbe[f as string](...(a as unknown[])), [fn, args] as const) as Promise<T>

  it('shows a subscribed symbol at the account spread, and that is the price a market buy fills at', async () => {
    await probe('signIn', server(), LOGIN, PASSWORD)
    await expect.poll(() => probe('state')).toBe('connected')
    const spread = await probe<{ spread_real_points: number; spread_balance: number } | null>('spread', 'EURUSD')
    expect(spread?.spread_real_points).toBeGreaterThan(0)

    await probe('subscribe', 'EURUSD')
    await expect.poll(() => subscribedTopics(sockets[0].sent)).toContain('tick:EURUSD')
    await expect.poll(() => probe('price', 'EURUSD')).not.toBeNull()
    await control('feed', { paused: true })
    await control('tick', { symbol: 'EURUSD', bid: 1.1, ask: 1.1001 })
    await expect.poll(() => probe<{ bidLP: number } | null>('price', 'EURUSD').then((p) => p?.bidLP)).toBe(1.1)

    const price = (await probe<Record<string, number>>('price', 'EURUSD'))!
    const S = spread!.spread_real_points * 0.0001
    const N = spread!.spread_balance
    expect(price.bid).toBeCloseTo(1.1 - S * N, 9)
    expect(price.ask).toBeCloseTo(1.1001 + S * (1 - N), 9)
    expect(price.spreadRaw).toBeCloseTo(0.0001 + S, 9)

    // The server fills a market buy at its effective ask: the shown price is the fill price.
    const filled = await marketBuy('EURUSD')
    expect(filled).toBeCloseTo(price.ask, 5)
  })

  it('shows reconnecting after the server drops its sockets, then connected with every topic subscribed again', async () => {
    const before = subscribedTopics(sockets[0].sent)
    expect(before).toContain('tick:EURUSD')
    const states = await probe<string[]>('history')
    await control('drop-sockets')
    // Right after the drop the store may not have heard of it yet, and still reads connected.
    await expect.poll(async () => (await probe<string[]>('history')).slice(states.length), { timeout: 10_000 })
      .toEqual(['disconnected', 'reconnecting', 'connected'])
    expect(sockets).toHaveLength(2)
    await expect.poll(() => subscribedTopics(sockets[1].sent)).toEqual(before)
    expect(sockets[1].sent.filter((f) => f.op === 'sub')[0]!.topics).toEqual(await probe('topics'))

    // Prices flow again on the new socket.
    await control('tick', { symbol: 'EURUSD', bid: 1.2, ask: 1.2001 })
    await expect.poll(() => probe<{ bidLP: number } | null>('price', 'EURUSD').then((p) => p?.bidLP)).toBe(1.2)
    // The footer's screens below want a walking market.
    await control('feed', { paused: false })
    expect(opened.errors).toEqual([])
  })
})

describe.skipIf(!inject('serverUrl'))('the workspace footer against the local server', () => {
  it('reads connected, reconnecting while the server drops its sockets, then connected again with the screens\' topics', async () => {
    const opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
    const { page } = opened
    const sockets = recordSockets(page)
    try {
      await pickDemoBroker(page)
      await signIn(page)
      const label = page.getByTestId('ws-status-label')
      await expect.poll(() => label.textContent(), { timeout: 10_000 }).toBe('Excellent')
      // Every text the label shows, as the page draws it.
      await page.evaluate(() => {
        const el = document.querySelector('[data-testid="ws-status-label"]')!
        const seen: string[] = ((window as any).__labels = [])
        new MutationObserver(() => { if (seen.at(-1) !== el.textContent) seen.push(el.textContent ?? '') }).observe(el, { characterData: true, childList: true, subtree: true })
      })
      // The workspace's own screens hold prices and account topics by now.
      await expect.poll(() => heldTopics(sockets[0]?.sent ?? []).some((t) => t.startsWith('tick:'))).toBe(true)
      const held = heldTopics(sockets[0].sent)
      await control('drop-sockets')
      await expect.poll(() => page.evaluate(() => (window as any).__labels.at(-1)), { timeout: 10_000 }).toBe('Excellent')
      expect(await page.evaluate(() => (window as any).__labels)).toEqual(['Disconnected', 'Connecting...', 'Excellent'])
      expect(sockets).toHaveLength(2)
      await expect.poll(() => subscribedTopics(sockets[1].sent)).toEqual(expect.arrayContaining(held))
      expect(opened.errors).toEqual([])
    } finally {
      await opened.context.close()
    }
  })
})
