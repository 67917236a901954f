import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser } from './support/browser'
import { serveProbe, type ProbePages } from './support/probe'

// Indicators on a real chart in Chromium, without a server: a bare probe page
// (probe/charting.ts) holds one chart and builds a second one from the same
// candles in one go as the reference.
let probe: ProbePages | undefined
let browser: Browser
let page: Page

type Probe = Record<string, (...args: never[]) => unknown>
const call = <T>(name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => ((window as unknown as { chartingProbe: Probe }).chartingProbe[n as string] as (...x: unknown[]) => unknown)(...(a as unknown[])), [name, args] as const) as Promise<T>

const TEN = ['sma', 'ema', 'wma', 'bollinger', 'rsi', 'macd', 'stochastic', 'atr', 'volume', 'obv']

beforeAll(async () => {
  probe = await serveProbe('charting.html')
  browser = await launchBrowser()
  page = await (await browser.newContext({ viewport: { width: 1100, height: 1300 } })).newPage()
  await page.goto(probe.url + '/charting.html')
  await page.waitForFunction(() => 'chartingProbe' in window)
})

afterAll(async () => {
  await browser?.close()
  await probe?.close()
})

describe('indicators on a live chart', () => {
  it('show after forming-bar ticks and new bars what a whole recomputation shows', async () => {
    await call('load', 3000)
    for (const t of TEN) expect(await call('toggle', t)).toBe(true)
    expect(await call('panes')).toBe(7)
    let c = 1.1
    for (let i = 0; i < 40; i++) {
      c += Math.sin(i) * 0.0004
      await call('tick', { c, v: 100 + i, next: i % 13 === 12 })
    }
    for (const t of TEN) expect(await call('shown', t), t).toEqual(await call('reference', t))
  })

  it('take each push\'s volume into Volume and OBV at once', async () => {
    const shownVolume = async () => ((await call<Array<Array<{ value: number }>>>('shown', 'volume'))[0]).at(-1)!.value
    const shownObv = async () => ((await call<Array<Array<{ value: number }>>>('shown', 'obv'))[0]).at(-1)!.value
    await call('tick', { c: 1.2, v: 777, next: true })
    expect(await shownVolume()).toBe(777)
    const obv = await shownObv()
    await call('tick', { c: 1.21, v: 900 })
    expect(await shownVolume()).toBe(900)
    expect(await shownObv()).toBe(obv + 900 - 777)
  })

  it('restores a saved set of indicators with their options', async () => {
    await call('config', 'sma', { period: 30 })
    const saved = await call<Array<{ type: string; options: Record<string, unknown> }>>('serialize')
    expect(saved.find((s) => s.type === 'sma')?.options.period).toBe(30)
    await call('clear')
    expect(await call('active')).toEqual([])
    expect(await call('panes')).toBe(1)
    await call('restore', saved)
    expect(await call('active')).toEqual(TEN)
    expect(await call('panes')).toBe(7)
    expect(await call('shown', 'sma')).toEqual(await call('reference', 'sma'))
    await call('clear')
  })

  it('puts the sessions back 150 ms after a settings change, unless switched off meanwhile', async () => {
    expect(await call('toggle', 'sessions')).toBe(true)
    expect(await call<string[]>('sessionBoxes')).toContain('Tokyo')
    // Switched off in the same task as the change: nothing may come back.
    await page.evaluate(() => {
      const p = (window as unknown as { chartingProbe: Probe }).chartingProbe as unknown as { config(t: string, c: unknown): void; toggle(t: string): void }
      p.config('sessions', { showAsian: false })
      p.toggle('sessions')
    })
    // well past the 150 ms
    await page.waitForTimeout(400)
    expect(await call('sessionBoxes')).toBeNull()
    expect(await call('active')).toEqual([])
    expect(await call('toggle', 'sessions')).toBe(true)
    expect(await call('config', 'sessions', { showAsian: false })).toBe(true)
    await expect.poll(() => call('sessionBoxes')).not.toBeNull()
    expect(await call<string[]>('sessionBoxes')).not.toContain('Tokyo')
    expect(await call('active')).toEqual(['sessions'])
    await call('clear')
  })

  it('draws the volume profile on the candles with the rows it is given', async () => {
    await call('toggle', 'volumeProfile')
    expect(await call('panes')).toBe(1)
    expect(await call('profileRows')).toBe(24)
    await call('config', 'volumeProfile', { rowSize: 40 })
    expect(await call('profileRows')).toBe(40)
    await call('clear')
  })

  it('keep the RSI\'s live value inside its pane when a rally takes it past the range it opened with', async () => {
    await call('renew')
    await call('load', 300)
    await call('toggle', 'rsi')
    const before = await call<{ value: number; y: number; height: number }>('rsiLive')
    let c = 1.1
    for (let i = 0; i < 30; i++) await call('tick', { c: (c += 0.003), v: 10, next: true })
    const after = await call<{ value: number; y: number; height: number }>('rsiLive')
    expect(after.value).toBeGreaterThan(before.value + 20)
    expect(after.y).toBeGreaterThanOrEqual(0)
    expect(after.y).toBeLessThanOrEqual(after.height)
    await call('clear')
  })

  it.each([
    ['within its width and the tolerance', 5, 'sma'],
    ['beyond them', 8, null],
  ] as const)('hover an indicator line of width 5 as wide as it is drawn: pointer %s', async (_n, dy, found) => {
    await call('renew')
    await call('loadFlat', 200)
    await call('toggle', 'sma')
    await call('config', 'sma', { period: 5, lineWidth: 5 })
    const at = await call<{ x: number; y: number }>('pointOf', 'sma', 20)
    await page.mouse.move(at.x, at.y - 40)
    await page.mouse.move(at.x, at.y - dy)
    await expect.poll(() => call('hovered')).toBe(found)
    await page.mouse.move(0, 0)
    await call('clear')
  })

  it('paint the same as a chart built in one go after ticks, new bars, older history, a move of the view and a removal', async () => {
    // A chart of its own: the earlier cases leave their views and scales behind.
    await call('renew')
    await call('load', 800)
    for (const t of ['sma', 'bollinger', 'macd', 'atr']) await call('toggle', t)
    let c = 1.1
    for (let i = 0; i < 30; i++) {
      c += Math.sin(i) * 0.0004
      await call('tick', { c, v: 100 + i, next: i % 7 === 6 })
    }
    expect(await call('pictureDiff', ['sma', 'bollinger', 'macd', 'atr'])).toBe(0)
    // Older history in front, then more ticks: nothing drawn from before the reload stays.
    await call('prepend', 300)
    for (let i = 0; i < 10; i++) await call('tick', { c: c + i * 0.0003, v: 200 + i, next: i === 5 })
    expect(await call('pictureDiff', ['sma', 'bollinger', 'macd', 'atr'])).toBe(0)
    await call('scroll', 150)
    expect(await call('pictureDiff', ['sma', 'bollinger', 'macd', 'atr'])).toBe(0)
    // The pane's first line is the one that copies the picture.
    await call('toggle', 'sma')
    expect(await call('pictureDiff', ['bollinger', 'macd', 'atr'])).toBe(0)
    await call('clear')
  })
})

describe('the chart library as the build changes it', () => {
  // At a pixel ratio of 2 the bitmap and media coordinates of a canvas differ.
  it.each([
    ['production', 1],
    ['development', 1],
    ['production', 2],
    ['development', 2],
  ])('paints in its %s build at pixel ratio %i what the published library paints', async (build, ratio) => {
    const at = ratio === 1 ? page : await (await browser.newContext({ viewport: { width: 1100, height: 1300 }, deviceScaleFactor: ratio })).newPage()
    if (at !== page) {
      await at.goto(probe!.url + '/charting.html')
      await at.waitForFunction(() => 'chartingProbe' in window)
    }
    const diff = await at.evaluate((b) => (window as unknown as { chartingProbe: { libraryDiff(b: string): Promise<Record<string, number>> } }).chartingProbe.libraryDiff(b), build)
    expect(diff).toEqual({ drawn: 0, crosshair: 0, updated: 0, kept: 0, changed: 0, whitespace: 0 })
    if (at !== page) await at.context().close()
  })
})
