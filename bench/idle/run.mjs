// CPU seconds per wall second of every process of the host while nothing
// happens, against Chromium in app mode on the same built UI: at the login
// page, and signed in to the default workspace with the local server's feed
// running (and the memory of both there). Both are measured with no driver
// attached. Median of IDLE_ROUNDS (3) launches of IDLE_SECONDS (20) each.
import os from 'node:os'
import { checkBuilt, launch, median, serveDist } from '../support/launches.mjs'
import { signedInBrowser, signedInHost, startServer, treeCores, treePssMiB } from '../support/workspace.mjs'

checkBuilt('bench/idle')
const rounds = Number(process.env.IDLE_ROUNDS ?? 3)
const seconds = Number(process.env.IDLE_SECONDS ?? 20)
// What the workspace loads after sign-in (grid, chart, first quotes) settles first.
const SETTLE_MS = 8000
const web = await serveDist()
const server = await startServer()
const runs = { host: [], browser: [] }
const signedIn = { host: [], browser: [] }
const memory = { host: [], browser: [] }
const loads = []
try {
  for (let r = 0; r < rounds; r++)
    for (const who of r % 2 ? ['browser', 'host'] : ['host', 'browser']) {
      runs[who].push((await launch(who, web.url, { idle: seconds })).cpu_cores)
      const app = who === 'host' ? await signedInHost(server.url) : await signedInBrowser(web.url, server.url)
      try {
        await new Promise((r) => setTimeout(r, SETTLE_MS))
        signedIn[who].push(await treeCores(app.pid, seconds))
        memory[who].push(await treePssMiB(app.pid))
        loads.push(os.loadavg()[0])
      } finally {
        await app.close()
      }
    }
} finally {
  server.stop()
  web.close()
}
const report = (place, of) => {
  const host = median(of.host)
  const browser = median(of.browser)
  console.log(`${place}: Chromium app mode (baseline) ${browser.toFixed(3)} cores, host ${host.toFixed(3)} cores` +
    ` (runs: host ${of.host.map((x) => x.toFixed(2)).join(' ')}; browser ${of.browser.map((x) => x.toFixed(2)).join(' ')})`)
  console.log(`${place}: ratio host/browser ${(host / Math.max(browser, 1e-3)).toFixed(2)}x (goal <= 1.00x)`)
}
console.log(`idle: ${seconds} s, median of ${rounds}, Xvfb, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} on ${os.cpus().length} cores`)
report('at the login page', runs)
report('signed in to the workspace (no driver attached)', signedIn)
{
  // The workspace's memory with its chart drawn and the feed running.
  const host = median(memory.host)
  const browser = median(memory.browser)
  console.log(`signed in, PSS: Chromium app mode (baseline) ${browser.toFixed(0)} MiB, host ${host.toFixed(0)} MiB, ratio ${(host / browser).toFixed(2)}x (goal <= 1.00x)`)
}
