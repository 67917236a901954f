// The chart with the ten indicators on 20,000 candles, with 200 drawings in
// view, and with six plain panes, against the bare chart, ticks at 10 Hz (a
// bar closing every 50 ticks, its frame and the next one measured apart), in
// headless Chromium and in WebKitGTK (the product's engine, over WebDriver in
// its MiniBrowser, drawn as the host draws on this machine); one page per case
// and engine, all taking turns so that all see the same machine.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { withBenchPage } from '../support/browserPage.mjs'
import { openSession } from '../../tests/e2e/support/webkit/session.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
// A p95 of 150 frames rather than 50: one disturbed frame no longer decides it.
const seconds = Number(process.env.CHART_SECONDS ?? 15)
const rounds = Number(process.env.CHART_ROUNDS ?? 3)
const VIEW = { width: 1280, height: 800 }
// Without a GPU the host draws without accelerated compositing (its "auto"); CHART_WEBKIT_COMPOSITING=1 draws with it.
const webkitEnv = process.env.CHART_WEBKIT_COMPOSITING === '1' ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }

await withBenchPage(here, 'chart', async (pageUrl, browser) => {
  const url = pageUrl + (process.env.CHART_QUERY ?? '')
  const chromium = async (name) => {
    const page = await (await browser.newContext({ viewport: VIEW })).newPage()
    await page.goto(url)
    await page.waitForFunction(() => 'runBench' in window)
    await page.evaluate((n) => window.setupBench(n), name)
    return { page, run: (s) => page.evaluate((x) => window.runBench(x), s), close: async () => {} }
  }
  const webkit = async (name) => {
    const session = await openSession({ product: false, serverUrl: '', env: webkitEnv })
    const d = session.driver
    await d.get(url)
    // The view, not the window around it, is what the Chromium page gets.
    const rect = await d.manage().window().getRect()
    const [w, h] = await d.executeScript('return [innerWidth, innerHeight]')
    await d.manage().window().setRect({ x: 0, y: 0, width: rect.width + VIEW.width - w, height: rect.height + VIEW.height - h })
    for (let until = Date.now() + 30_000; !(await d.executeScript("return 'runBench' in window"));) {
      if (Date.now() > until) throw new Error('the bench page did not load in WebKitGTK')
      await new Promise((r) => setTimeout(r, 100))
    }
    await d.executeScript('return window.setupBench(arguments[0])', name)
    return { run: (s) => d.executeScript('return window.runBench(arguments[0])', s), close: () => session.close() }
  }

  const first = await chromium('bare')
  // CHART_CASES=bare,ten runs those cases alone (more rounds of them in the same time).
  const only = process.env.CHART_CASES?.split(',')
  const names = (await first.page.evaluate(() => window.cases)).filter((n) => n === 'bare' || !only || only.includes(n))
  const engines = { chromium: {}, webkit: {} }
  engines.chromium.bare = first
  for (const n of names) {
    if (!engines.chromium[n]) engines.chromium[n] = await chromium(n)
    engines.webkit[n] = await webkit(n)
  }

  // Best round per case and engine: the least disturbed figure of a shared machine.
  const best = { chromium: {}, webkit: {} }
  // A run closes a bar every five seconds: the closes of all rounds together.
  const closes = { chromium: {}, webkit: {} }
  try {
    for (let r = 0; r < rounds; r++) {
      for (const n of r % 2 ? [...names].reverse() : names) {
        for (const e of r % 2 ? ['webkit', 'chromium'] : ['chromium', 'webkit']) {
          const res = await engines[e][n].run(seconds)
          if (!best[e][n] || res.frameP95 + res.tickMean < best[e][n].frameP95 + best[e][n].tickMean) best[e][n] = res
          const c = (closes[e][n] ??= { frames: [], wholes: [], ticks: [], after: [] })
          c.frames.push(...res.closeFrames)
          c.wholes.push(...res.closeWholeFrames)
          c.ticks.push(...res.closeTicks)
          c.after.push(...res.afterCloseFrames)
        }
      }
    }
  } finally {
    for (const n of names) await engines.webkit[n].close()
  }

  // Frame p95 against the bare chart's: the ten indicators within 1.5x, 200 drawings within 1.2x;
  // the plain panes have no goal, they show what the library's own panes cost.
  // A whole frame (with the browser's rendering) within the 60 Hz budget, but for the plain panes.
  const frameGoal = { ten: 1.5, drawings: 1.2 }
  let ok = true
  for (const [engine, label] of [['chromium', 'headless Chromium'], ['webkit', `WebKitGTK (MiniBrowser, ${webkitEnv.WEBKIT_DISABLE_COMPOSITING_MODE ? 'no accelerated compositing, as the host without a GPU' : 'accelerated compositing'})`]]) {
    const of = best[engine]
    const bare = of.bare
    console.log(`chart: 20,000 candles, ticks at 10 Hz, ${seconds}s runs, best of ${rounds}, ${label}`)
    console.log('case       panes  drawings  frames  frame p50 ms  x bare  frame p95 ms  x bare (goal)  frame max ms  whole p95 ms (goal <= 16.7)  x bare  tick mean ms  tick median ms  x bare (goal <= 2)')
    for (const n of names) {
      const b = of[n]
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
  }
  // The frame that draws a bar's close (with the view moving on by one bar), against the bare chart's.
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN
  for (const [engine, label] of [['chromium', 'headless Chromium'], ['webkit', 'WebKitGTK']]) {
    const bare = closes[engine].bare
    console.log(`chart: the bar-close frame, ${label}, every close of ${rounds} rounds`)
    console.log('case       closes  close frame median ms  max ms  x bare (goal <= 2 for ten)  whole close frame median ms  x bare  closing tick median ms  x bare  next frame median ms  max ms')
    let untold = false
    for (const n of names) {
      const c = closes[engine][n]
      const ratio = median(c.frames) / median(bare.frames)
      const wholeRatio = median(c.wholes) / median(bare.wholes)
      if (n === 'ten' && (ratio > 2 || wholeRatio > 2)) ok = false
      // No close frame whose rendering could be told apart from the next frame's work.
      const told = c.wholes.length > 0 && bare.wholes.length > 0
      untold ||= !told
      const whole = told ? `${median(c.wholes).toFixed(2).padStart(27)}  ${wholeRatio.toFixed(2).padStart(5)}x` : `${'n/a'.padStart(27)}  ${'n/a'.padStart(6)}`
      console.log(
        `${n.padEnd(9)}  ${String(c.frames.length).padStart(6)}  ${median(c.frames).toFixed(2).padStart(21)}  ${Math.max(...c.frames).toFixed(2).padStart(6)}  ${ratio.toFixed(2).padStart(25)}x` +
          `  ${whole}  ${median(c.ticks).toFixed(3).padStart(22)}  ${(median(c.ticks) / median(bare.ticks)).toFixed(2).padStart(5)}x` +
          `  ${median(c.after).toFixed(2).padStart(20)}  ${Math.max(0, ...c.after).toFixed(2).padStart(6)}`,
      )
    }
    if (untold) console.log('  n/a: the next frame began before any of those close frames\' rendering was measured')
  }
  console.log('chart: both engines side by side, frame p95 ms (whole p95 ms)')
  console.log('case       headless Chromium      WebKitGTK  WebKitGTK / Chromium')
  for (const n of names.filter((x) => x === 'bare' || x === 'ten')) {
    const c = best.chromium[n]
    const w = best.webkit[n]
    console.log(`${n.padEnd(9)}  ${`${c.frameP95.toFixed(2)} (${c.wholeP95.toFixed(2)})`.padStart(17)}  ${`${w.frameP95.toFixed(2)} (${w.wholeP95.toFixed(2)})`.padStart(13)}  ${(w.frameP95 / c.frameP95).toFixed(2).padStart(20)}x`)
  }
  if (!ok) console.log('chart: a figure is off its goal')
})
