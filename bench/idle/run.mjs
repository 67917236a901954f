// CPU seconds per wall second of every process of the host while it sits at
// the login page, against Chromium in app mode on the same built UI; median of
// IDLE_ROUNDS (3) launches of IDLE_SECONDS (20) each.
import os from 'node:os'
import { checkBuilt, launch, median, serveDist } from '../support/launches.mjs'

checkBuilt('bench/idle')
const rounds = Number(process.env.IDLE_ROUNDS ?? 3)
const seconds = Number(process.env.IDLE_SECONDS ?? 20)
const web = await serveDist()
const runs = { host: [], browser: [] }
try {
  for (let r = 0; r < rounds; r++)
    for (const who of r % 2 ? ['browser', 'host'] : ['host', 'browser'])
      runs[who].push(await launch(who, web.url, { idle: seconds }))
} finally {
  web.close()
}
const cores = (who) => median(runs[who].map((x) => x.cpu_cores))
console.log(`idle at the login page: ${seconds} s, median of ${rounds}, Xvfb, load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`)
console.log(`Chromium app mode (baseline): ${cores('browser').toFixed(3)} cores`)
console.log(`host:                         ${cores('host').toFixed(3)} cores`)
console.log(`ratio host/browser: ${(cores('host') / Math.max(cores('browser'), 1e-3)).toFixed(2)}x (goal <= 1.00x)`)
