// Frame time of the live chart in headless Chromium at pixel ratio 2: 3,000
// visible points beside an empty frame, alternating the two in the same run.
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { withBenchPage } from '../support/browserPage.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const frames = Number(process.env.CHART_FRAMES ?? 240)
const rounds = Number(process.env.CHART_ROUNDS ?? 5)
const BUDGET_MS = 16.7

await withBenchPage(here, 'live-chart', async (url, browser) => {
  const page = await (await browser.newContext({ viewport: { width: 1300, height: 500 }, deviceScaleFactor: 2 })).newPage()
  await page.goto(url)
  await page.waitForFunction(() => 'runBench' in window)

  const pct = (list, p) => {
    const s = [...list].sort((a, b) => a - b)
    return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))]
  }
  // Per round and page the p50 and p95 of its frames; the best round is the
  // least disturbed figure of a shared machine, the median round the usual one.
  const perRound = { points: [], empty: [] }
  let info
  for (let r = 0; r < rounds; r++) {
    for (const mode of r % 2 ? ['empty', 'points'] : ['points', 'empty']) {
      const res = await page.evaluate(([m, n]) => window.runBench(m, n), [mode, frames])
      perRound[mode].push({ p50: pct(res.frames, 50), p95: pct(res.frames, 95) })
      if (mode === 'points') info = res
    }
  }
  const best = (mode) => [...perRound[mode]].sort((a, b) => a.p95 - b.p95)[0]
  const median = (mode) => [...perRound[mode]].sort((a, b) => a.p95 - b.p95)[Math.floor(perRound[mode].length / 2)]
  console.log(`live-chart: ${rounds} rounds of ${frames} frames, pixel ratio ${info.ratio}, canvas ${info.canvas.join(' × ')} px, ${info.visible} visible points, pointer scrubbing, headless Chromium (software drawing), load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`)
  console.log(`${'frame'.padEnd(12)} ${'best p50'.padStart(9)} ${'best p95'.padStart(9)} ${'median p95'.padStart(11)}  (ms)`)
  for (const [label, mode] of [['empty', 'empty'], ['3,000 pts', 'points']]) {
    console.log(`${label.padEnd(12)} ${best(mode).p50.toFixed(2).padStart(9)} ${best(mode).p95.toFixed(2).padStart(9)} ${median(mode).p95.toFixed(2).padStart(11)}`)
  }
  const p95 = best('points').p95
  console.log(`ratio p95 3,000 points / empty frame: ${(p95 / best('empty').p95).toFixed(2)}x (best rounds), ${(median('points').p95 / median('empty').p95).toFixed(2)}x (median rounds)`)
  console.log(`p95 ${p95.toFixed(2)} ms against the ${BUDGET_MS} ms frame budget: ${p95 <= BUDGET_MS ? 'within' : 'OVER'}`)
})
