import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'

// Real bot workers and the real compiler in Chromium, on the bot-host bench
// (bot-host.html of the development build), against the local server.
// One page for the whole file, so that the bundler's WebAssembly loads once;
// its clock is faked from the start and runs freely until a test pauses it.
let browser: Browser
let opened: PageWithErrors
let page: Page
const server = inject('serverUrl')

interface BenchEvent { type: string; botId: string; [k: string]: unknown }

const benchReady = () => page.waitForFunction(() => 'botBench' in window)

beforeAll(async () => {
  browser = await launchBrowser()
  opened = await openPage(browser, 'about:blank')
  page = opened.page
  await page.clock.install()
  await page.goto(inject('galleryUrl') + '/bot-host.html')
  await benchReady()
})
afterAll(async () => {
  await opened?.context.close()
  await browser?.close()
})

// Read by each bot host when it creates a worker.
const setPolicy = (policy: unknown) =>
  page.evaluate((p) => localStorage.setItem('vavediv:webrequest-policy', p), JSON.stringify(policy))

const compile = (botId: string, body: string) =>
  page.evaluate(([id, b]) => (window as any).botBench.compile(id, b), [botId, body] as const) as Promise<{
    success: boolean
    errors: string[]
  }>
const start = (botId: string) => page.evaluate((id) => (window as any).botBench.start(id), botId) as Promise<string>
const events = (type?: string) =>
  page.evaluate((t) => (window as any).botBench.events.filter((e: BenchEvent) => !t || e.type === t), type) as Promise<BenchEvent[]>
const logLines = async (botId: string) => (await events('BOT_LOG')).filter((e) => e.botId === botId).map((e) => e.message as string)
const count = async (type: string, botId: string) => (await events(type)).filter((e) => e.botId === botId).length
const stop = (botId: string) => page.evaluate((id) => (window as any).botBench.stop(id), botId)

async function compileAndStart(botId: string, body: string): Promise<void> {
  const r = await compile(botId, body)
  expect(r.errors).toEqual([])
  expect(await start(botId)).toBe('')
}

describe('compiler', () => {
  it('compiles in its own worker from the app\'s own WebAssembly and reports errors by the editor\'s line + 6', async () => {
    const fetched: string[] = []
    page.context().on('request', (r) => fetched.push(r.url()))
    const r = await compile('c1', '  onInit(ctx) { const = 1 },\n  onTick() {},')
    expect(r.success).toBe(false)
    expect(r.errors[0]).toMatch(/ \(line 7\)$/)
    expect((await compile('c1', '  onInit(ctx: any) { ctx.log.info("ok") },')).errors).toEqual([])
    const wasm = fetched.filter((u) => u.endsWith('.wasm'))
    expect(wasm).toHaveLength(1)
    expect(new URL(wasm[0]).origin).toBe(new URL(inject('galleryUrl')).origin)
  })
})

describe('sandbox', () => {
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
    remoteImport: "import('https://cdn.example.com/x.js')",
    serverImport: `import('${server}/ip')`,
    dataImport: "import('data:text/javascript,export default 1')",
    ownBlobImport: "import(URL.createObjectURL(new Blob(['export default 7'], { type: 'text/javascript' })))",
  }
  const body = `  async onInit(ctx) {
    const out = {}
    ${Object.entries(tries)
      .map(([k, v]) => `try { await (async () => ${v})(); out.${k} = 'ran' } catch (e) { out.${k} = 'failed' }`)
      .join('\n    ')}
    ctx.log.info(JSON.stringify(out))
  },`

  it('leaves a bot no way out but fetch, even with the allow-list not enforced', async () => {
    await setPolicy({ enabled: false, rules: [] })
    const workers: string[] = []
    page.on('worker', (w) => workers.push(w.url()))
    await compileAndStart('s1', body)
    await expect.poll(() => logLines('s1')).toHaveLength(1)
    await stop('s1')
    const out = JSON.parse((await logLines('s1'))[0])
    expect(out).toEqual({ ...Object.fromEntries(Object.keys(tries).map((k) => [k, 'failed'])), ownBlobImport: 'ran' })

    // The bot worker's script comes with its policy.
    const script = workers.find((u) => /\/assets\/bot-worker-[^/]+\.js$/.test(u))
    expect(script).toBeTruthy()
    const res = await fetch(script!)
    expect(res.headers.get('content-security-policy')).toBe("script-src 'self' blob:; worker-src 'none'")
  })
})

describe('fetch filter', () => {
  it('lets an allowed fetch reach the server and refuses the rest before they leave', async () => {
    const allowed = `${server}/ip?format=json`
    const blocked = [`${server}/ip?format=text`, 'https://evil.com/.good.com/', 'https://api.good.com.evil.com/x']
    await setPolicy({
      enabled: true,
      rules: [
        { pattern: `${server}/ip?format=json`, enabled: true },
        { pattern: 'https://*.good.com/*', label: 'good', enabled: true },
        { pattern: `${server}/*`, enabled: false },
      ],
    })
    const requested: string[] = []
    page.context().on('request', (r) => requested.push(r.url()))
    const urls = JSON.stringify([allowed, ...blocked])
    await compileAndStart(
      'f1',
      `  async onInit(ctx) {
    const out = []
    for (const url of ${urls}) {
      try { out.push(await (await fetch(url)).json()) } catch (e) { out.push(e.message) }
    }
    ctx.log.info(JSON.stringify(out))
  },`,
    )
    await expect.poll(() => logLines('f1')).toHaveLength(1)
    await stop('f1')
    expect(JSON.parse((await logLines('f1'))[0])).toEqual([
      { ip: '127.0.0.1' },
      ...blocked.map((u) => `[WebRequest] Blocked: ${u} is not in the allowed whitelist`),
    ])
    expect((await events('BOT_WEBREQUEST_BLOCKED')).map((e) => e.url)).toEqual(blocked)
    expect(requested).toContain(allowed)
    for (const u of blocked) expect(requested).not.toContain(u)
  })
})

describe('supervision', () => {
  it('kills an endless onInit at 10 s, restarts it with backoff and keeps the kill switch across a reload', async () => {
    const now = await page.evaluate(() => Date.now())
    await page.clock.pauseAt(now + 1000)
    await compileAndStart('k1', '  onInit() { while (true) {} },')

    const crash = async (n: number) => {
      await expect.poll(() => count('BOT_STARTED', 'k1')).toBe(n)
      await page.clock.runFor(9_999)
      expect(await count('BOT_TIMEOUT', 'k1')).toBe(n - 1)
      await page.clock.runFor(1)
      expect(await count('BOT_TIMEOUT', 'k1')).toBe(n)
    }
    for (const [n, delay] of [[1, 1000], [2, 2000], [3, 4000]]) {
      await crash(n)
      const scheduled = await events('BOT_RESTART_SCHEDULED')
      expect(scheduled.at(-1)).toMatchObject({ attemptNumber: n, delayMs: delay })
      await page.clock.runFor(delay)
    }
    await crash(4)
    expect((await events('BOT_TIMEOUT'))[0]).toMatchObject({ hook: 'onInit', timeoutMs: 10_000 })
    expect(await count('BOT_KILLED', 'k1')).toBe(4)
    expect(await events('BOT_KILL_SWITCH_ACTIVATED')).toEqual([
      expect.objectContaining({ reason: 'Max restarts exceeded (3 in 60s)' }),
    ])
    expect(await page.evaluate(() => (window as any).botBench.status('k1'))).toBe('killed')

    await page.reload()
    await benchReady()
    await compile('k1', '  onInit() {},')
    expect(await start('k1')).toBe('Kill switch is active for this bot. Clear it before starting.')
  })
})
