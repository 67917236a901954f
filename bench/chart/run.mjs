// The chart with the ten indicators on 20,000 candles, with 200 drawings in
// view, and with six plain panes, against the bare chart, ticks at 10 Hz, in
// headless Chromium; one page per case, the cases taking turns so that all
// see the same machine.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { withBenchPage } from '../support/browserPage.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
// A p95 of 150 frames rather than 50: one disturbed frame no longer decides it.
const seconds = Number(process.env.CHART_SECONDS ?? 15)
const rounds = Number(process.env.CHART_ROUNDS ?? 3)

await withBenchPage(here, 'chart', async (pageUrl, browser) => {
  const url = pageUrl + (process.env.CHART_QUERY ?? '')
  const open = async (name) => {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage()
    await page.goto(url)
    await page.waitForFunction(() => 'runBench' in window)
    await page.evaluate((n) => window.setupBench(n), name)
    return page
  }
  const names = await (await open('bare')).evaluate(() => window.cases)
  const pages = {}
  for (const n of names) pages[n] = await open(n)

  // Best round per case: the least disturbed figure of a shared machine.
  const best = {}
  for (let r = 0; r < rounds; r++) {
    for (const n of r % 2 ? [...names].reverse() : names) {
      const res = await pages[n].evaluate((s) => window.runBench(s), seconds)
      if (!best[n] || res.frameP95 + res.tickMean < best[n].frameP95 + best[n].tickMean) best[n] = res
    }
  }

  const bare = best.bare
  // Frame p95 against the bare chart's: the ten indicators within 1.5x, 200 drawings within 1.2x;
  // the plain panes have no goal, they show what the library's own panes cost.
  // A whole frame (with the browser's rendering) within the 60 Hz budget, but for the plain panes.
  const frameGoal = { ten: 1.5, drawings: 1.2 }
  console.log(`chart: 20,000 candles, ticks at 10 Hz, ${seconds}s runs, best of ${rounds}, headless Chromium`)
  console.log('case       panes  drawings  frames  frame p50 ms  x bare  frame p95 ms  x bare (goal)  frame max ms  whole p95 ms (goal <= 16.7)  x bare  tick mean ms  tick median ms  x bare (goal <= 2)')
  let ok = true
  for (const n of names) {
    const b = best[n]
    const frameRatio = b.frameP95 / bare.frameP95
    const tickRatio = b.tickMean / bare.tickMean
    const goal = frameGoal[n]
    if ((n === 'bare' || goal !== undefined) && b.wholeP95 > 16.7) ok = false
    if (goal !== undefined && (frameRatio > goal || tickRatio > 2)) ok = false
    console.log(
      `${n.padEnd(9)}  ${String(b.panes).padStart(5)}  ${String(b.drawings).padStart(8)}  ${String(b.frames).padStart(6)}  ${b.frameP50.toFixed(2).padStart(12)}  ${(b.frameP50 / bare.frameP50).toFixed(2).padStart(5)}x  ${b.frameP95.toFixed(2).padStart(12)}  ${frameRatio.toFixed(2).padStart(5)}x (<= ${goal ?? '-'})` +
        `  ${b.frameMax.toFixed(2).padStart(12)}  ${b.wholeP95.toFixed(2).padStart(27)}  ${(b.wholeP95 / bare.wholeP95).toFixed(2).padStart(5)}x  ${b.tickMean.toFixed(3).padStart(12)}  ${b.tickMedian.toFixed(3).padStart(14)}  ${tickRatio.toFixed(2).padStart(17)}x`,
    )
  }
  if (!ok) console.log('chart: a figure is off its goal')
})
