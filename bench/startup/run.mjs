// Time from exec to the login page drawn and the total PSS at the login page,
// the host against Debian's Chromium in app mode on the same built UI; median
// of STARTUP_ROUNDS (5) launches each, taking turns.
import os from 'node:os'
import { checkBuilt, launch, median, serveDist } from '../support/launches.mjs'

checkBuilt('bench/startup')
const rounds = Number(process.env.STARTUP_ROUNDS ?? 5)
const web = await serveDist()
const runs = { host: [], browser: [] }
try {
  for (let r = 0; r < rounds; r++)
    for (const who of r % 2 ? ['browser', 'host'] : ['host', 'browser']) runs[who].push(await launch(who, web.url))
} finally {
  web.close()
}
const fig = (who) => ({ ms: median(runs[who].map((x) => x.drawn_ms)), mib: median(runs[who].map((x) => x.pss_kib)) / 1024 })
const host = fig('host')
const browser = fig('browser')
console.log(`startup: median of ${rounds} launches, Xvfb, load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`)
console.log(`${''.padEnd(28)} ${'login drawn ms'.padStart(14)} ${'PSS MiB'.padStart(8)}`)
console.log(`${'Chromium app mode (baseline)'.padEnd(28)} ${browser.ms.toFixed(0).padStart(14)} ${browser.mib.toFixed(0).padStart(8)}`)
console.log(`${'host'.padEnd(28)} ${host.ms.toFixed(0).padStart(14)} ${host.mib.toFixed(0).padStart(8)}`)
console.log(`ratio host/browser: time ${(host.ms / browser.ms).toFixed(2)}x (goal <= 1.00x), memory ${(host.mib / browser.mib).toFixed(2)}x (goal <= 1.00x)`)
