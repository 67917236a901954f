// The host and Chromium in app mode signed in to a fresh local trading server
// (--seed 7, its first demo trader), for measuring the signed-in workspace.
// The host runs as the update tests' host: the product with the UI's
// account-server requests sent to this server and its page driven over stdin.
import { spawn } from 'node:child_process'
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises'
import { createInterface } from 'node:readline'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { chromium as playwright } from 'playwright-core'
import { repo } from './launches.mjs'

const build = path.resolve(repo, process.env.BUILD_DIR ?? 'build')
const chromium = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium'
export const LOGIN = '10001'
export const PASSWORD = 'demo123'
// Where the UI is built to find the account server (its default).
export const ACCOUNT_SERVER = 'localhost:8080'

// Runs in the page as the body of an async function: picks the demo broker, signs in as `login`. Each step
// waits for what it acts on: the login screen can still be swapped in while start-up finishes.
export const signInScript = (login = LOGIN) => `
  const until = async (what, f, ms = 60000) => {
    const end = Date.now() + ms;
    for (;;) {
      const v = f();
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what + ': ' + document.body.innerText.slice(0, 300));
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const leafWith = (text) => [...document.querySelectorAll('body *')]
    .find((e) => e.children.length === 0 && e.textContent.includes(text) && e.offsetParent !== null);
  const type = (el, text) => { el.value = text; el.dispatchEvent(new Event('input', { bubbles: true })); };
  const search = () => {
    const box = document.querySelector('input[placeholder="Search brokers…"]');
    if (box && box.value !== 'demo') type(box, 'demo');
    return leafWith('Vavediv Demo Broker');
  };
  (await until('the demo broker', search)).click();
  await until('the selected broker', () => document.querySelector('[data-testid="selected-broker"]'));
  const field = (name, value) => {
    const box = document.querySelector('input[name="' + name + '"]');
    if (box && box.value !== value) type(box, value);
    return box;
  };
  const button = await until('the enabled sign-in button', () => {
    field('login', '${login}');
    field('password', '${PASSWORD}');
    return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Sign in' && !b.disabled);
  });
  button.click();
  return 'signed in';
`
export const LOGIN_SHOWN = `!!document.querySelector('[data-testid="login-page"]')`
// In the host, also its page script: the empty page a web view starts with is "complete" too.
const HOST_AT_LOGIN = `return typeof window.__TRADER__ === 'object' && ${LOGIN_SHOWN}`
// Asked again until it holds: the page may load anew on its way into the workspace.
export const IN_WORKSPACE = `return !!document.querySelector('[data-testid="positions-widget"] .ag-root')`
// The chart has drawn its candles: a few hundred pixels of the rising colour on its canvases.
// (An engine whose formatting refuses the page's locale draws none, and idles on less work.)
export const CHART_DRAWN = `
  let n = 0;
  for (const c of document.querySelectorAll('[data-testid="chart-widget"] canvas')) {
    if (!c.width || !c.height) continue;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - 38) < 20 && Math.abs(d[i + 1] - 166) < 20 && Math.abs(d[i + 2] - 154) < 20) n++;
  }
  return n > 500`

/** A fresh local trading server (`args` added to its own); resolves with its address and a stop function. */
export function startServer(args = []) {
  const proc = spawn(path.join(build, 'server/trading-server'), ['--port', '0', '--seed', '7', ...args], { stdio: ['ignore', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    proc.once('exit', (code) => reject(new Error(`the trading server ended (${code})`)))
    createInterface({ input: proc.stdout }).once('line', (line) =>
      resolve({ url: `http://127.0.0.1:${Number(line.trim())}`, stop: () => proc.kill() }))
  })
}

/** The host signed in; `pid` is the root of its process tree. */
export async function signedInHost(serverUrl) {
  const home = await mkdtemp(path.join(tmpdir(), 'bench-host-ws-'))
  const app = path.join(home, 'app')
  await mkdir(path.join(app, 'webext'), { recursive: true })
  for (const f of await readdir(path.join(build, 'host/webext'))) await copyFile(path.join(build, 'host/webext', f), path.join(app, 'webext', f))
  for (const f of await readdir(path.join(build, 'host/test-webext'))) await copyFile(path.join(build, 'host/test-webext', f), path.join(app, 'webext', f))
  await copyFile(path.join(build, 'host/trader_update_test_host'), path.join(app, 'divudud-erodaz'))
  await chmod(path.join(app, 'divudud-erodaz'), 0o755)
  const proc = spawn(path.join(app, 'divudud-erodaz'), [], {
    stdio: ['pipe', 'pipe', 'ignore'],
    env: {
      ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'), TRADER_TEST_ACCOUNT_SERVER: serverUrl,
      TRADER_TEST_UPDATE_ENDPOINT: `${serverUrl}/none`, TRADER_TEST_UPDATE_PUBKEY: '',
    },
  })
  const lines = createInterface({ input: proc.stdout })
  const waiting = new Map()
  lines.on('line', (line) => {
    let msg
    try { msg = JSON.parse(line) } catch { return }
    // Results come as JSON text, or an "error: ..." line.
    if (msg.id === undefined) return
    let value = msg.result
    try { value = JSON.parse(msg.result) } catch {}
    waiting.get(msg.id)?.(value)
  })
  const run = (js) => new Promise((resolve) => {
    const id = waiting.size + 1
    waiting.set(id, resolve)
    proc.stdin.write(JSON.stringify({ id, js }) + '\n')
  })
  const exited = new Promise((r) => proc.once('exit', r))
  const close = async () => {
    proc.kill()
    await exited
    // Its helper processes may still write for a moment.
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  }
  // The window answers once its page runs; ask until it does.
  const end = Date.now() + 90_000
  while ((await run(HOST_AT_LOGIN)) !== true) {
    if (Date.now() > end) { await close(); throw new Error('the host window did not load') }
    await new Promise((r) => setTimeout(r, 500))
  }
  const result = await run(signInScript())
  if (result !== 'signed in') { await close(); throw new Error(`the host did not sign in: ${result}`) }
  while ((await run(IN_WORKSPACE)) !== true) {
    if (Date.now() > end + 60_000) { await close(); throw new Error('the host did not reach the workspace') }
    await new Promise((r) => setTimeout(r, 500))
  }
  while ((await run(CHART_DRAWN)) !== true) {
    if (Date.now() > end + 90_000) { await close(); throw new Error('the host\'s chart drew no candles') }
    await new Promise((r) => setTimeout(r, 500))
  }
  return { pid: proc.pid, close }
}

/** Signs in the UI open on `page`, its account-server requests sent to `serverUrl`; resolves in the workspace. */
export async function signInPage(context, page, serverUrl) {
  // The UI is built with the account server at its default address.
  await context.route((u) => u.origin === `http://${ACCOUNT_SERVER}`, (route) =>
    route.continue({ url: serverUrl + route.request().url().slice(`http://${ACCOUNT_SERVER}`.length) }))
  await page.reload()
  await page.waitForFunction(LOGIN_SHOWN, null, { timeout: 60_000 })
  const result = await page.evaluate(`(async () => { ${signInScript()} })()`)
  if (result !== 'signed in') throw new Error(`Chromium did not sign in: ${result}`)
  await page.waitForFunction(`(() => { ${IN_WORKSPACE} })()`, null, { timeout: 60_000 })
}

/**
 * Chromium in app mode on the served UI, signed in over its debugging port and
 * then left alone: the driver's connection (its network domain, which hears
 * every socket frame) is closed before anything is measured. The UI's
 * account-server address is mapped to this server by the browser's host
 * resolver rather than by the driver's request routing.
 */
export async function signedInBrowser(url, serverUrl) {
  const home = await mkdtemp(path.join(tmpdir(), 'bench-browser-ws-'))
  const server = new URL(serverUrl)
  const proc = spawn(chromium, [
    `--app=${url}`, `--user-data-dir=${home}`, '--no-sandbox', '--no-first-run', '--disable-sync', '--disable-background-networking',
    '--disable-component-update', '--password-store=basic', '--window-position=0,0', '--window-size=1920,1080', '--remote-debugging-port=0',
    `--host-resolver-rules=MAP ${ACCOUNT_SERVER} ${server.host}`,
  ], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, HOME: home } })
  const ws = await new Promise((resolve, reject) => {
    proc.once('exit', (code) => reject(new Error(`Chromium ended (${code})`)))
    createInterface({ input: proc.stderr }).on('line', (line) => {
      const m = /DevTools listening on (ws:\S+)/.exec(line)
      if (m) resolve(m[1])
    })
  })
  const browser = await playwright.connectOverCDP(ws)
  const exited = new Promise((r) => proc.once('exit', r))
  // The profile is removed only once Chromium has stopped writing to it.
  const close = async () => {
    await browser.close().catch(() => {})
    proc.kill()
    await exited
    // Its helper processes may still write for a moment.
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
  }
  try {
    const context = browser.contexts()[0]
    const page = context.pages()[0] ?? (await context.waitForEvent('page'))
    await page.waitForFunction(LOGIN_SHOWN, null, { timeout: 60_000 })
    const result = await page.evaluate(`(async () => { ${signInScript()} })()`)
    if (result !== 'signed in') throw new Error(`Chromium did not sign in: ${result}`)
    await page.waitForFunction(`(() => { ${IN_WORKSPACE} })()`, null, { timeout: 60_000 })
    await page.waitForFunction(`(() => { ${CHART_DRAWN} })()`, null, { timeout: 30_000 })
    // Disconnects and leaves the browser and its page running.
    await browser.close()
  } catch (e) {
    await close()
    throw e
  }
  return { pid: proc.pid, close }
}

// pid -> [ppid, user + system ticks]
export async function processes() {
  const out = new Map()
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue
    const stat = await readFile(`/proc/${name}/stat`, 'utf8').catch(() => '')
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    if (rest.length > 13) out.set(Number(name), [Number(rest[1]), Number(rest[11]) + Number(rest[12])])
  }
  return out
}

export function treePids(all, root) {
  const inTree = new Set([root])
  for (let grew = true; grew;) {
    grew = false
    for (const [pid, [ppid]] of all) if (inTree.has(ppid) && !inTree.has(pid)) { inTree.add(pid); grew = true }
  }
  return inTree
}

function treeTicks(all, root) {
  return [...treePids(all, root)].reduce((sum, pid) => sum + (all.get(pid)?.[1] ?? 0), 0)
}

/** Total proportional set size of the process tree under `root`, in MiB. */
export async function treePssMiB(root) {
  let kib = 0
  for (const pid of treePids(await processes(), root)) {
    const text = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '')
    kib += Number(/^Pss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0)
  }
  return kib / 1024
}

/** CPU seconds per wall second of the process tree under `root` over `seconds`. */
export async function treeCores(root, seconds) {
  const hz = 100
  const before = treeTicks(await processes(), root)
  const t0 = performance.now()
  await new Promise((r) => setTimeout(r, seconds * 1000))
  const after = treeTicks(await processes(), root)
  return (after - before) / hz / ((performance.now() - t0) / 1000)
}
