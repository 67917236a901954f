import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { inWebKit, launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

// Real bot workers and the real compiler, driven from the product's Bot
// Manager, against the local server. One page for the whole file, so that the
// bundler's WebAssembly loads once; its clock is faked from the start and runs
// freely until a test pauses it.
const LOGIN = '10002'
let browser: Browser
let opened: PageWithErrors
let page: Page
const server = inject('serverUrl')
const fetched: string[] = []
const workers: string[] = []

// What the sandbox bot tries; all but its own blob must fail.
const tries = {
  xhr: 'new XMLHttpRequest()',
  webSocket: `new WebSocket('ws://127.0.0.1:9/')`,
  eventSource: "new EventSource('/x')",
  worker: "new Worker('/x.js')",
  sharedWorker: "new SharedWorker('/x.js')",
  broadcastChannel: "new BroadcastChannel('x')",
  indexedDB: "indexedDB.open('x')",
  caches: "caches.open('x')",
  importScripts: "importScripts('/x.js')",
  fontFace: "new FontFace('x', 'url(/x.woff2)')",
  fonts: "fonts.check('1em x')",
  // A private file system the page can read, and the page's locks.
  fileSystem: 'navigator.storage.getDirectory()',
  storageEstimate: 'navigator.storage.estimate()',
  locks: "navigator.locks.request('x', () => 1)",
  remoteImport: "import('https://cdn.example.com/x.js')",
  serverImport: `import('${server}/ip')`,
  dataImport: "import('data:text/javascript,export default 1')",
  ownBlobImport: "import(URL.createObjectURL(new Blob(['export default 7'], { type: 'text/javascript' })))",
}
const sandboxBody = `  async onInit(ctx) {
    const out = {}
    ${Object.entries(tries)
      .map(([k, v]) => `try { await (async () => ${v})(); out.${k} = 'ran' } catch (e) { out.${k} = 'failed' }`)
      .join('\n    ')}
    ctx.log.info(JSON.stringify(out))
  },`

// The fetch filter's cases: what the bot passes to fetch (as code) and the
// address that would be fetched. The bypasses show the filter an allowed
// address and would fetch another host's, or climb out of an allowed path.
const allowed = `${server}/ip?format=json`
const otherHost = `${server.replace('127.0.0.1', 'localhost')}/ip?format=text`
const J = JSON.stringify
const refusedFetches: [string, string][] = [
  [J(`${server}/ip?format=text`), `${server}/ip?format=text`],
  [J('https://evil.com/.good.com/'), 'https://evil.com/.good.com/'],
  [J('https://api.good.com.evil.com/x'), 'https://api.good.com.evil.com/x'],
  [`{ url: ${J(allowed)}, toString: () => ${J(otherHost)} }`, otherHost],
  [`new (class extends URL { get href() { return ${J(allowed)} } })(${J(otherHost)})`, otherHost],
  [`Object.defineProperty(new Request(${J(otherHost)}), 'url', { value: ${J(allowed)} })`, otherHost],
  [J(`${server}/allowed/../ip?format=text`), `${server}/ip?format=text`],
]
const blocked = refusedFetches.map(([, url]) => url)
const fetchBody = `  async onInit(ctx) {
    const out = []
    for (const input of [() => ${J(allowed)}, ${refusedFetches.map(([code]) => `() => (${code})`).join(', ')}]) {
      try { out.push(await (await fetch(input())).json()) } catch (e) { out.push(e.message) }
    }
    ctx.log.info(JSON.stringify(out))
  },`

// The bots of the library.
const BOTS = {
  s1: ['Sandbox', sandboxBody],
  f1: ['Fetch filter', fetchBody],
  k1: ['Endless', '  onInit() { while (true) {} },'],
} as const
type BotId = keyof typeof BOTS

// The library is read when the page loads.
const seedLibrary = () =>
  page.evaluate((bots) => {
    const all = Object.entries(bots).map(([id, [name, source]]) => ({ id, name, version: '1.0.0', source, permissions: ['trade', 'read-market', 'read-portfolio', 'storage'], createdAt: 1, updatedAt: 1 }))
    localStorage.setItem('vavediv:bots', JSON.stringify(all))
  }, BOTS)

async function openBotManager(): Promise<void> {
  // The workspace takes a while to come up on a loaded machine.
  await page.locator('[data-rail-key="bots"]').waitFor({ timeout: 60_000 })
  await page.locator('[data-rail-key="bots"]').click()
  await page.locator('[data-rail-key="botsList"]').click()
  await page.getByTestId('bots-list-widget').waitFor()
}

const row = (id: BotId) => page.locator(`[data-testid="bot-row"][data-bot-id="${id}"]`)
const start = (id: BotId) => row(id).getByTestId('bot-row-start').click()
const stop = (id: BotId) => row(id).getByTestId('bot-row-stop').click()

// The bot's log as the store saves it; leaving the page writes it at once.
const logLines = (id: BotId) =>
  page.evaluate((id) => {
    dispatchEvent(new Event('pagehide'))
    const s = JSON.parse(localStorage.getItem('bots') ?? '{}') as { logs?: Record<string, { message: string }[]> }
    return (s.logs?.[id] ?? []).map((l) => l.message)
  }, id)
const count = async (id: BotId, line: string | RegExp) =>
  (await logLines(id)).filter((m) => (typeof line === 'string' ? m === line : line.test(m))).length
// What the bot itself logged: its lines are neither the system's nor the safety rules'.
const ownLines = async (id: BotId) => (await logLines(id)).filter((m) => !/^\[(System|Safety|Security|WebRequest)\]/.test(m))

// Read by each bot host when it creates a worker.
const setPolicy = (policy: unknown) =>
  page.evaluate((p) => localStorage.setItem('vavediv:webrequest-policy', p), JSON.stringify(policy))

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, 'about:blank', { initScript: testVault })
  page = opened.page
  page.context().on('request', (r) => fetched.push(r.url()))
  page.on('worker', (w) => workers.push(w.url()))
  // The WebKitGTK layer's driver has no clock of its own: there the supervision's timing is not run.
  if (!inWebKit) await page.clock.install()
  await page.goto(inject('appUrl') + '/')
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

describe('the Bot Manager', () => {
  it('opens from the rail with the bots of the library', { timeout: 120_000 }, async () => {
    await pickDemoBroker(page)
    await signIn(page, LOGIN)
    // Signed in for good before the page loads again.
    await page.locator('[data-rail-key="bots"]').waitFor({ timeout: 60_000 })
    await seedLibrary()
    await page.reload()
    await openBotManager()
    expect(await page.getByTestId('bot-row-name').allTextContents()).toEqual(Object.values(BOTS).map(([name]) => name))
  })
})

describe('sandbox', () => {
  it('leaves a bot no way out but fetch, even with the allow-list not enforced; compiled from the app\'s own WebAssembly', { timeout: 120_000 }, async () => {
    await setPolicy({ enabled: false, rules: [] })
    await start('s1')
    // The first compile loads the bundler, which is slow on a loaded machine.
    await expect.poll(() => ownLines('s1'), { timeout: 60_000 }).toHaveLength(1)
    await stop('s1')
    const out = JSON.parse((await ownLines('s1'))[0])
    expect(out).toEqual({ ...Object.fromEntries(Object.keys(tries).map((k) => [k, 'failed'])), ownBlobImport: 'ran' })

    // What workers fetch is seen by the browser's network log only, which the WebKitGTK layer's driver lacks.
    if (!inWebKit) {
      const wasm = fetched.filter((u) => u.endsWith('.wasm'))
      expect(wasm).toHaveLength(1)
      expect(new URL(wasm[0]).origin).toBe(new URL(inject('appUrl')).origin)
    }
    // The bot worker's script comes with its policy.
    const script = workers.find((u) => /\/assets\/bot-worker-[^/]+\.js$/.test(u))
    expect(script).toBeTruthy()
    // In WebKitGTK the host serves it: the page reads the header the host sends.
    const csp = inWebKit
      ? await page.evaluate(async (u) => (await fetch(u)).headers.get('content-security-policy'), script!)
      : (await fetch(script!)).headers.get('content-security-policy')
    expect(csp).toBe("script-src 'self' blob:; worker-src 'none'")
  })
})

describe('fetch filter', () => {
  it('lets an allowed fetch reach the server and refuses the rest before they leave, whatever address the bot shows it', { timeout: 120_000 }, async () => {
    await setPolicy({
      enabled: true,
      rules: [
        { pattern: `${server}/ip?format=json`, enabled: true },
        { pattern: 'https://*.good.com/*', label: 'good', enabled: true },
        { pattern: `${server}/allowed/*`, enabled: true },
        { pattern: `${server}/*`, enabled: false },
      ],
    })
    const before = fetched.length
    await start('f1')
    await expect.poll(() => ownLines('f1'), { timeout: 60_000 }).toHaveLength(1)
    await stop('f1')
    expect(JSON.parse((await ownLines('f1'))[0])).toEqual([
      { ip: '127.0.0.1' },
      ...blocked.map((u) => `[WebRequest] Blocked: ${u} is not in the allowed whitelist`),
    ])
    expect((await logLines('f1')).filter((m) => m.startsWith('[Security] WebRequest blocked: '))).toEqual(
      blocked.map((u) => `[Security] WebRequest blocked: ${u}`),
    )
    if (!inWebKit) {
      const requested = fetched.slice(before)
      expect(requested).toContain(allowed)
      for (const u of blocked) expect(requested).not.toContain(u)
      expect(requested.filter((u) => u.startsWith(otherHost.replace(/\/ip.*/, '')))).toEqual([])
    }
  })
})

describe.skipIf(inWebKit)('supervision', () => {
  it('kills an endless onInit at 10 s, restarts it with backoff and keeps the kill switch across a reload', { timeout: 180_000 }, async () => {
    const now = await page.evaluate(() => Date.now())
    await page.clock.pauseAt(now + 1000)
    await start('k1')

    const timeouts = () => count('k1', '[Safety] Hook "onInit" timed out after 10000ms')
    const crash = async (n: number) => {
      await expect.poll(() => count('k1', '[System] Bot worker started'), { timeout: 60_000 }).toBe(n)
      await page.clock.runFor(9_999)
      expect(await timeouts()).toBe(n - 1)
      await page.clock.runFor(1)
      expect(await timeouts()).toBe(n)
    }
    for (const [n, delay] of [[1, 1000], [2, 2000], [3, 4000]]) {
      await crash(n)
      expect((await logLines('k1')).filter((m) => m.startsWith('[Safety] Restart #')).at(-1)).toBe(`[Safety] Restart #${n} scheduled in ${delay}ms`)
      await page.clock.runFor(delay)
    }
    await crash(4)
    expect(await count('k1', /^\[Safety\] Bot killed: /)).toBe(4)
    expect(await count('k1', '[Safety] Kill switch activated: Max restarts exceeded (3 in 60s)')).toBe(1)
    await page.clock.resume()

    await page.reload()
    await openBotManager()
    expect(await row('k1').getByText('Kill Switch').count()).toBe(1)
    expect(await row('k1').getByTestId('bot-row-start').isDisabled()).toBe(true)
  })
})
