// A 30-day M5 backtest run from the product build in headless Chromium against
// a fresh local server: the wall time from "Run" until the page holds the run's
// last event (every bar on the chart, the session finished), beside the
// server's own playback time of the same run (its started_at to finished_at).
import { existsSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { chromium } from 'playwright-core'
import { median, repo, serveDist } from '../support/launches.mjs'
import { LOGIN, PASSWORD, signInPage, startServer } from '../support/workspace.mjs'

const rounds = Number(process.env.SIM_ROUNDS ?? 3)
const GOAL_MS = 2000
const server_bin = path.join(repo, process.env.BUILD_DIR ?? 'build', 'server/trading-server')
for (const f of [server_bin, path.join(repo, 'dist/trader/index.html')])
  if (!existsSync(f)) throw new Error(`bench/simulator: ${f} is missing (run make build)`)

const web = await serveDist()
const server = await startServer()
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
})

async function api(token, method, route) {
  const res = await fetch(`${server.url}/app${route}`, {
    method,
    headers: { 'Content-Type': 'application/json', 'X-App-Variant': 'trader', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: method === 'POST' && !token ? JSON.stringify({ login: LOGIN, password: PASSWORD }) : undefined,
  })
  const json = await res.json()
  if (!res.ok) throw new Error(`${method} ${route}: ${res.status}`)
  return json.data ?? json
}

const runs = []
try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } })
  const page = await context.newPage()
  await page.goto(web.url)
  await signInPage(context, page, server.url)
  const { token } = await api(null, 'POST', '/auth/login')

  // The backtest form in a panel split off the bottom one.
  const ids = () => page.locator('[data-panel-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-panel-id')))
  const before = await ids()
  await page.locator('[data-panel-id="bottom-right"]').getByRole('button', { name: 'Split Horizontal' }).first().click()
  await page.waitForFunction((n) => document.querySelectorAll('[data-panel-id]').length > n, before.length)
  const made = page.locator(`[data-panel-id="${(await ids()).find((p) => !before.includes(p))}"]`)
  await made.getByRole('button', { name: 'Abrir widget' }).click()
  await made.locator('.widget-list').getByRole('button', { name: 'Create Backtest', exact: true }).click()

  for (let r = 0; r < rounds; r++) {
    const created = page.waitForResponse((res) => res.url().endsWith('/app/simulator/sessions') && res.request().method() === 'POST')
    await page.getByTestId('backtest-create').getByRole('button', { name: 'Create Backtest' }).click()
    const record = await (await created).json()
    const session = record.data ?? record
    const view = page.locator('[data-testid="backtest-session"]:visible')
    await view.getByTestId('session-header').waitFor()
    // In the page: the clock from the click on "Run" until the chart holds every bar and the session reads finished.
    const wall = await view.evaluate(async (el, bars) => {
      const run = [...el.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Run')
      const done = () =>
        el.querySelector('[data-testid="session-chart"]')?.getAttribute('data-candles') === String(bars) &&
        el.querySelector('[data-testid="session-status"]')?.textContent === 'Finished'
      const t0 = performance.now()
      const end = new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          if (!done()) return
          seen.disconnect()
          resolve(performance.now() - t0)
        })
        seen.observe(el, { subtree: true, childList: true, attributes: true, characterData: true })
      })
      run.click()
      return end
    }, session.bars_total)
    const final = await api(token, 'GET', `/simulator/sessions/${session.id}`)
    runs.push({ bars: session.bars_total, wall, server: Date.parse(final.finished_at) - Date.parse(final.started_at) })
  }
  await context.close()
} finally {
  await browser.close()
  server.stop()
  web.close()
}

const wall = median(runs.map((r) => r.wall))
const played = median(runs.map((r) => r.server))
console.log(`simulator (browser): 30-day M5 backtest of ${runs[0].bars} bars, product build in headless Chromium, median of ${rounds}, load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`)
console.log(`server playback (baseline) ${played.toFixed(0)} ms; "Run" until the page holds the last event ${wall.toFixed(0)} ms` +
  ` (runs: ${runs.map((r) => `${r.wall.toFixed(0)}/${r.server}`).join(' ')})`)
console.log(`ratio page/server ${(wall / Math.max(played, 1)).toFixed(2)}x; ${wall.toFixed(0)} ms against the ${GOAL_MS} ms goal: ${wall <= GOAL_MS ? 'within' : 'OVER'}`)
