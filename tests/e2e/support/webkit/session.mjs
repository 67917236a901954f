import { spawn } from 'node:child_process'
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { WebDriver } from 'selenium-webdriver'
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js'

// One WebDriver session of WebKitGTK: a WebKitWebDriver of its own, which starts
// either the product's test host (pages of the app origin, with the product's
// scheme, resources, vault and policies) or WebKitGTK's MiniBrowser (any other
// page), each with a fresh profile. Plain JavaScript: the benches use it too.

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../../../..')
const build = path.join(repo, process.env.BUILD_DIR ?? 'build')

export const APP_ORIGIN = 'trader://localhost'
export const pageSupport = readFileSync(path.join(here, 'page-support.js'), 'utf8')

function findMiniBrowser() {
  if (process.env.WEBKIT_MINIBROWSER) return process.env.WEBKIT_MINIBROWSER
  for (const triplet of ['x86_64-linux-gnu', 'aarch64-linux-gnu']) {
    const p = `/usr/lib/${triplet}/webkit2gtk-4.1/MiniBrowser`
    if (existsSync(p)) return p
  }
  throw new Error('WebKitGTK MiniBrowser not found (set WEBKIT_MINIBROWSER)')
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer()
    s.once('error', reject)
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port
      s.close(() => resolve(port))
    })
  })
}

async function waitReady(url, driver) {
  const until = Date.now() + 20_000
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`)
    try {
      const res = await fetch(url + '/status')
      if (res.ok) return
    } catch {}
    if (Date.now() > until) throw new Error('WebKitWebDriver did not start')
    await new Promise((r) => setTimeout(r, 50))
  }
}

/**
 * @typedef {object} SessionOptions
 * @property {boolean} product the product's host, or the MiniBrowser for any other page
 * @property {string} serverUrl the test's trading server
 * @property {string} [initScript] run before each app page's own (the product's host only)
 * @property {number} [deviceScaleFactor]
 * @property {Record<string, string>} [env] more of the browser's environment
 */

/** @param {SessionOptions} o */
export async function openSession(o) {
  const dir = mkdtempSync(path.join(tmpdir(), 'trader-webkit-'))
  // In the folder of the host's web extensions, which the engine's sandbox lets its web process read.
  mkdirSync(path.join(dir, 'webext'))
  const script = path.join(dir, 'webext', 'init.js')
  const setInitScript = (src) => writeFileSync(script, pageSupport + (src ? `\n;${src}\n` : ''))
  setInitScript(o.initScript)
  const port = await freePort()
  const home = path.join(dir, 'home')
  mkdirSync(path.join(home, 'Downloads'), { recursive: true })
  const env = {
    ...process.env,
    // Downloads land in the session's own home, where a test finds them.
    HOME: home,
    TRADER_TEST_DATA_DIR: dir,
    TRADER_TEST_ACCOUNT_SERVER: o.serverUrl,
    TRADER_TEST_INIT_SCRIPT: script,
    TRADER_TEST_SAVE_DIR: path.join(home, 'Downloads'),
    // A profile of its own for the MiniBrowser, which keeps its data under the XDG folders.
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
  }
  // Probe pages are no product page: they get a language their engine's Intl takes.
  if (!o.product) Object.assign(env, { LANG: 'en_US.UTF-8', LANGUAGE: 'en_US' })
  Object.assign(env, o.env ?? {})
  if (o.deviceScaleFactor && o.deviceScaleFactor !== 1) env.GDK_SCALE = String(o.deviceScaleFactor)
  const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true })
  let log = ''
  proc.stderr.on('data', (d) => { log = (log + d).slice(-4000); if (process.env.WK_LOG) appendFileSync(process.env.WK_LOG, d) })
  const base = `http://127.0.0.1:${port}`
  const kill = () => {
    try { process.kill(-proc.pid, 'SIGKILL') } catch {}
    rmSync(dir, { recursive: true, force: true })
  }
  try {
    await waitReady(base, proc)
    const binary = o.product ? path.join(build, 'host', 'trader-automation-host') : findMiniBrowser()
    const caps = new Map([
      // The product's host lets its pages use the clipboard; the MiniBrowser is told to.
      ['webkitgtk:browserOptions', { binary, args: o.product ? ['--automation'] : ['--automation', '--javascript-can-access-clipboard=true'] }],
      ['unhandledPromptBehavior', 'accept'],
    ])
    const driver = WebDriver.createSession(new Executor(new HttpClient(base)), caps)
    await driver.getSession()
    await driver.manage().setTimeouts({ script: 60_000, pageLoad: 60_000 })
    return {
      driver,
      /** WebKitWebDriver's process, root of the browser's process tree. */
      pid: proc.pid,
      product: o.product,
      // The product's host reads it for each page it loads.
      setInitScript,
      downloadDirs: [home, path.join(home, 'Downloads')],
      async close() {
        try { await Promise.race([driver.quit(), new Promise((r) => setTimeout(r, 5000))]) } catch {}
        kill()
      },
    }
  } catch (e) {
    kill()
    throw new Error(`${e.message}\n${log}`)
  }
}
