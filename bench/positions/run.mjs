// The signed-in workspace of the product build with 0, 200, 1,000 and 2,000
// open positions spread over every symbol, each symbol ticking at 10 Hz (so
// every position's figures change with each profit-and-loss snapshot), in
// Chromium in app mode and in WebKitGTK (the product's own host): the page's
// frame interval p95 and the share of wall time its main thread is busy,
// against the same workspace with no position. Each run has a fresh server and
// profile; the runs take turns so that all see the same machine.
import { spawn } from 'node:child_process'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import os from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { chromium as playwright } from 'playwright-core'
import { checkBuilt, serveDist } from '../support/launches.mjs'
import { ACCOUNT_SERVER, IN_WORKSPACE, LOGIN_SHOWN, processes, signInScript, startServer, treePids } from '../support/workspace.mjs'
import { openSession, APP_ORIGIN } from '../../tests/e2e/support/webkit/session.mjs'

checkBuilt('bench/positions')
const COUNTS = (process.env.POSITIONS_COUNTS ?? '0,200,1000,2000').split(',').map(Number)
const seconds = Number(process.env.POSITIONS_SECONDS ?? 10)
const rounds = Number(process.env.POSITIONS_ROUNDS ?? 2)
const engines = (process.env.POSITIONS_ENGINES ?? 'chromium,webkit').split(',')
// What the workspace starts after the positions arrive (their rows, their symbols' ticks) settles first.
const SETTLE_MS = 5000
// A trader without account spreads, so that a thousand positions stay within the margin.
const LOGIN = '10002'
const PASSWORD = 'demo123'
const chromium = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium'

// ---- the account's positions, opened over REST while the page is signed in
async function trader(serverUrl) {
  const base = `${serverUrl}/app`
  const login = await (await fetch(`${base}/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-app-variant': 'trader' },
    body: JSON.stringify({ login: LOGIN, password: PASSWORD, meta: {} }),
  })).json()
  const headers = { authorization: `Bearer ${login.data.token}`, 'content-type': 'application/json', 'x-app-variant': 'trader' }
  const call = async (method, route, body) => {
    const res = await fetch(base + route, { method, headers, body: body ? JSON.stringify(body) : undefined })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${JSON.stringify(json).slice(0, 200)}`)
    return json.data ?? json
  }
  const symbols = (await call('GET', '/md/symbols')).items
  return { call, symbols, accountId: login.data.account.id }
}

// `count` smallest market orders, every symbol in turn, buys and sells, at most ORDER_RATE a second:
// a page that falls too far behind the pushes is disconnected, and the positions opened meanwhile
// reach its store no more (the list it loads when it opens holds at most 1,000).
const ORDER_RATE = 100
async function openPositions(t, count) {
  const start = performance.now()
  let next = 0
  const one = async () => {
    for (let i; (i = next++) < count;) {
      const due = start + (i * 1000) / ORDER_RATE - performance.now()
      if (due > 0) await new Promise((r) => setTimeout(r, due))
      const s = t.symbols[i % t.symbols.length]
      await t.call('POST', '/orders', { account_id: t.accountId, symbol_id: s.id, side: Math.floor(i / t.symbols.length) % 2, type: 0, tif: 0, qty: String(s.volume_min) })
    }
  }
  await Promise.all(Array.from({ length: 4 }, one))
}

// ---- in the page
// The gaps between animation frames over `seconds`, and the positions the store holds.
const MEASURE = (s) => `
  window.__bench = new Promise((resolve) => {
    const gaps = [];
    let last = null;
    const end = performance.now() + ${s * 1000};
    const step = (t) => {
      if (last !== null) gaps.push(t - last);
      last = t;
      if (t < end) requestAnimationFrame(step);
      else resolve(gaps);
    };
    requestAnimationFrame(step);
  }).then((gaps) => (window.__benchGaps = gaps));
  return true`
const HELD = `return Number(document.querySelector('[data-testid="bar-open"]')?.textContent ?? -1)`
const ROWS = `return document.querySelectorAll('[data-testid="positions-widget"] .ag-center-cols-container .ag-row').length`
const GAPS = `return window.__benchGaps ?? null`

// ---- the page's main thread: its CPU time in ns, from the scheduler's figures
async function runtimeNs(pid) {
  const text = await readFile(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').catch(() => '')
  return Number(text.split(' ')[0] ?? 0)
}

/** Main threads of the page processes under `root` (Chromium's renderers, WebKit's web processes). */
async function pageProcesses(root) {
  const out = []
  for (const pid of treePids(await processes(), root)) {
    const cmd = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '')
    const comm = (await readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '')).trim()
    if (cmd.includes('--type=renderer') || comm.startsWith('WebKitWebProces')) out.push(pid)
  }
  return out
}

/** The busiest page main thread's share of wall time while `during` runs. */
async function busyShare(root, during) {
  const pids = await pageProcesses(root)
  const before = new Map(await Promise.all(pids.map(async (p) => [p, await runtimeNs(p)])))
  const t0 = process.hrtime.bigint()
  const result = await during()
  const wall = Number(process.hrtime.bigint() - t0)
  let most = 0
  for (const p of pids) most = Math.max(most, ((await runtimeNs(p)) - before.get(p)) / wall)
  return { result, busy: most }
}

const until = async (what, f, ms = 120_000, seen = () => '') => {
  const end = Date.now() + ms
  for (;;) {
    const v = await f()
    if (v) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} ${await seen()}`)
    await new Promise((r) => setTimeout(r, 250))
  }
}

// ---- the two engines, each signed in and then holding `count` positions
async function inChromium(web, serverUrl, count, t) {
  const home = await mkdtemp(path.join(tmpdir(), 'bench-positions-'))
  const proc = spawn(chromium, [
    `--app=${web.url}`, `--user-data-dir=${home}`, '--no-sandbox', '--no-first-run', '--disable-sync', '--disable-background-networking',
    '--disable-component-update', '--password-store=basic', '--window-position=0,0', '--window-size=1920,1080', '--remote-debugging-port=0',
    '--autoplay-policy=no-user-gesture-required', `--host-resolver-rules=MAP ${ACCOUNT_SERVER} ${new URL(serverUrl).host}`,
  ], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, HOME: home } })
  const exited = new Promise((r) => proc.once('exit', r))
  try {
    const ws = await new Promise((resolve, reject) => {
      proc.once('exit', (code) => reject(new Error(`Chromium ended (${code})`)))
      createInterface({ input: proc.stderr }).on('line', (line) => {
        const m = /DevTools listening on (ws:\S+)/.exec(line)
        if (m) resolve(m[1])
      })
    })
    const attach = async () => {
      const browser = await playwright.connectOverCDP(ws)
      const context = browser.contexts()[0]
      const page = context.pages()[0] ?? (await context.waitForEvent('page'))
      return { browser, run: (js) => page.evaluate(`(async () => { ${js} })()`) }
    }
    let d = await attach()
    await until('the login page', () => d.run(`return ${LOGIN_SHOWN}`))
    const signed = await d.run(signInScript(LOGIN))
    if (signed !== 'signed in') throw new Error(`Chromium did not sign in: ${signed}`)
    await until('the workspace', () => d.run(IN_WORKSPACE))
    await openPositions(t, count)
    await until(`${count} positions in the store`, async () => (await d.run(HELD)) === count, 120_000, () => d.run(HELD))
    await new Promise((r) => setTimeout(r, SETTLE_MS))
    const rows = await d.run(ROWS)
    // Measured with no driver attached: its network domain would hear every socket frame.
    await d.run(MEASURE(seconds))
    await d.browser.close()
    const { busy } = await busyShare(proc.pid, () => new Promise((r) => setTimeout(r, seconds * 1000 + 300)))
    d = await attach()
    const gaps = await until('the frame figures', () => d.run(GAPS))
    await d.browser.close()
    return { gaps, busy, rows }
  } finally {
    proc.kill()
    await exited
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  }
}

async function inWebKit(serverUrl, count, t) {
  const session = await openSession({ product: true, serverUrl, env: { LANG: 'C.UTF-8' } })
  try {
    const d = session.driver
    await d.manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1080 })
    await d.get(`${APP_ORIGIN}/`)
    const run = (js) => d.executeScript(js)
    await until('the login page', () => run(`return ${LOGIN_SHOWN}`))
    const signed = await run(`return (async () => { ${signInScript(LOGIN)} })()`)
    if (signed !== 'signed in') throw new Error(`WebKitGTK did not sign in: ${signed}`)
    await until('the workspace', () => run(IN_WORKSPACE))
    await openPositions(t, count)
    await until(`${count} positions in the store`, async () => (await run(HELD)) === count, 120_000, () => run(HELD))
    await new Promise((r) => setTimeout(r, SETTLE_MS))
    const rows = await run(ROWS)
    await run(MEASURE(seconds))
    const { busy } = await busyShare(session.pid, () => new Promise((r) => setTimeout(r, seconds * 1000 + 300)))
    const gaps = await until('the frame figures', () => run(GAPS))
    return { gaps, busy, rows }
  } finally {
    await session.close()
  }
}

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.min(s.length - 1, Math.floor(p * s.length))] ?? 0
}

const web = engines.includes('chromium') ? await serveDist() : null
const best = Object.fromEntries(engines.map((e) => [e, {}]))
const loads = []
try {
  for (let r = 0; r < rounds; r++) {
    for (const count of r % 2 ? [...COUNTS].reverse() : COUNTS) {
      for (const engine of r % 2 ? [...engines].reverse() : engines) {
        const server = await startServer(['--tick-rate', '10'])
        try {
          const t = await trader(server.url)
          const res = engine === 'chromium' ? await inChromium(web, server.url, count, t) : await inWebKit(server.url, count, t)
          loads.push(os.loadavg()[0])
          const figures = { frames: res.gaps.length, p50: percentile(res.gaps, 0.5), p95: percentile(res.gaps, 0.95), max: Math.max(...res.gaps), busy: res.busy, rows: res.rows }
          const held = best[engine][count]
          if (!held || figures.p95 + 100 * figures.busy < held.p95 + 100 * held.busy) best[engine][count] = figures
        } finally {
          server.stop()
        }
      }
    }
  }
} finally {
  web?.close()
}

console.log(`positions: every symbol at 10 Hz, ${seconds} s runs, best of ${rounds}, Xvfb 1920x1080, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} on ${os.cpus().length} cores`)
let ok = true
for (const engine of engines) {
  const of = best[engine]
  const empty = of[0] ?? of[COUNTS[0]]
  console.log(engine === 'chromium' ? 'Chromium in app mode, product build served over http' : 'WebKitGTK, the product\'s host (no accelerated compositing without a GPU)')
  // The cost of each further position: the busy time added per 1,000 positions since the count before
  // (the first positions also hold every symbol's ticks, which no further one adds).
  console.log('positions  rows drawn  frames  frame p50 ms  frame p95 ms  x empty (goal <= 1.5 at 1,000)  frame max ms  busy (goal <= 50 % at 1,000)  busy per 1,000 more positions')
  COUNTS.forEach((count, i) => {
    const b = of[count]
    const ratio = b.p95 / empty.p95
    const before = i > 0 ? COUNTS[i - 1] : null
    const per = before !== null && count > before ? ((b.busy - of[before].busy) / (count - before)) * 1000 : null
    if (count === 1000 && (ratio > 1.5 || b.busy > 0.5)) ok = false
    console.log(
      `${String(count).padStart(9)}  ${String(b.rows).padStart(10)}  ${String(b.frames).padStart(6)}  ${b.p50.toFixed(1).padStart(12)}  ${b.p95.toFixed(1).padStart(12)}  ${ratio.toFixed(2).padStart(29)}x` +
        `  ${b.max.toFixed(1).padStart(12)}  ${(b.busy * 100).toFixed(1).padStart(26)} %  ${per === null ? '-'.padStart(29) : `${(per * 100).toFixed(1).padStart(27)} %`}`,
    )
  })
}
if (!ok) console.log('positions: a figure is off its goal')
