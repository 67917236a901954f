// Ticks one page absorbs, in headless Chromium: the coalescing market-data
// store against a bare page that only parses the same frames, for 10, 100
// and 500 symbols, alternating the two pages so both see the same machine.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { withBenchPage } from '../support/browserPage.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const seconds = Number(process.env.TICKS_SECONDS ?? 2)
const rounds = Number(process.env.TICKS_ROUNDS ?? 5)
const SYMBOLS = [10, 100, 500]

await withBenchPage(here, 'ticks', async (pageUrl, browser) => {
  const url = pageUrl + (process.env.TICKS_HASH ?? '')
  const open = async () => {
    const page = await (await browser.newContext()).newPage()
    await page.goto(url)
    await page.waitForFunction(() => 'runBench' in window)
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Performance.enable')
    return { page, cdp }
  }
  const pages = { bare: await open(), store: await open() }
  // The page thread's busy time over a run (frame handling and publication timers alike).
  const busy = async (cdp) => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  const run = async (mode, symbols) => {
    const { page, cdp } = pages[mode]
    const before = await busy(cdp)
    const res = await page.evaluate(([m, n, s]) => window.runBench(m, n, s), [mode, symbols, seconds])
    return { ...res, busyMs: ((await busy(cdp)) - before) * 1000 }
  }

  // Best of the rounds per page: the least disturbed figure of a shared machine.
  const best = {}
  for (let r = 0; r < rounds; r++) {
    for (const n of SYMBOLS) {
      for (const mode of r % 2 ? ['store', 'bare'] : ['bare', 'store']) {
        const res = await run(mode, n)
        const nsPerFrame = (res.busyMs * 1e6) / res.frames
        const key = `${mode}:${n}`
        if (!best[key] || nsPerFrame < best[key].nsPerFrame) best[key] = { ...res, nsPerFrame }
      }
    }
  }

  console.log(`ticks: ${seconds}s runs, best of ${rounds}, headless Chromium`)
  console.log('symbols  bare ns/frame  store ns/frame  ratio (goal <= 3)  store ticks/s absorbed  publications/s of symbols x 10  100 ms timer chain x symbols  ratio (goal 1)')
  let ok = true
  for (const n of SYMBOLS) {
    const b = best[`bare:${n}`]
    const s = best[`store:${n}`]
    const ratio = s.nsPerFrame / b.nsPerFrame
    const secs = s.ms / 1000
    const pubs = s.publications / secs
    // What "ten a second per symbol" comes to on this thread under this load.
    const chain = (s.timerHops / secs) * n
    const pubRatio = pubs / chain
    if (ratio > 3 || pubRatio > 1.05 || pubRatio < 0.9) ok = false
    console.log(
      `${String(n).padStart(7)}  ${b.nsPerFrame.toFixed(0).padStart(13)}  ${s.nsPerFrame.toFixed(0).padStart(14)}  ${ratio.toFixed(2).padStart(17)}x` +
        `  ${Math.round(1e9 / s.nsPerFrame).toString().padStart(22)}  ${`${pubs.toFixed(0)} / ${n * 10}`.padStart(30)}  ${chain.toFixed(0).padStart(28)}  ${pubRatio.toFixed(2).padStart(13)}`,
    )
  }
  if (!ok) console.log('ticks: a figure is off its goal')
})
