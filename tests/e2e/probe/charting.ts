// A bare page with one chart and its indicators, driven by the charting
// end-to-end spec through `window.chartingProbe`; a second chart built from
// the same candles in one go is the reference for what the first shows.
import { createPinia, setActivePinia } from 'pinia'
import { createApp, effectScope, ref } from 'vue'
import type { ISeriesApi, SeriesType, Time } from 'lightweight-charts'
// Both builds of the library as the UI's build changes them, and the same
// version bundled whole, which the build leaves as published.
import * as ChangedProduction from '../../../apps/trader/node_modules/lightweight-charts/dist/lightweight-charts.production.mjs'
import * as ChangedDevelopment from '../../../apps/trader/node_modules/lightweight-charts/dist/lightweight-charts.development.mjs'
import * as Published from '../../../apps/trader/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.mjs'
import { liveValue, useChart, useChartIndicators, type IndicatorPreset } from '@/charting'

interface Candle { ts: number; o: number; h: number; l: number; c: number; v: number }
type AnySeries = ISeriesApi<SeriesType, Time>

const pinia = createPinia()
createApp({}).use(pinia)
setActivePinia(pinia)

function makeChart(id: string, candles: () => Candle[]) {
  const scope = effectScope()
  return scope.run(() => {
    const chart = useChart(ref(document.getElementById(id)))
    chart.initChart()
    chart.updatePriceFormat(5)
    const indicators = useChartIndicators(chart.chart, chart.candleSeries, candles)
    return { chart, indicators, stop: () => scope.stop() }
  })!
}

let candles: Candle[] = []
let main = makeChart('chart', () => candles)
let hovered: string | null = null

function walk(count: number): Candle[] {
  let seed = 11
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648)
  let c = 1.1
  return Array.from({ length: count }, (_, i) => {
    const o = c
    c = o + (rnd() - 0.5) * 0.001
    return { ts: Date.UTC(2026, 0, 5) + i * 60_000, o, h: Math.max(o, c) + rnd() * 0.0004, l: Math.min(o, c) - rnd() * 0.0004, c, v: 5 + Math.round(rnd() * 50) }
  })
}

const presetOf = (m: typeof main, type: string): IndicatorPreset | undefined =>
  [...m.indicators.overlayIndicators.value, ...m.indicators.panelIndicators.value].find((p) => p.type === type)

// Every output series' points with the live one last, as the chart shows them.
function shown(m: typeof main, type: string): Array<Array<{ time: number; value: number; color?: string }>> | null {
  const inst = presetOf(m, type)?.instance as AnySeries | Record<string, AnySeries> | null | undefined
  if (!inst) return null
  const list = typeof (inst as AnySeries).seriesType === 'function' ? [inst as AnySeries] : Object.values(inst)
  return list.map((s) => {
    const points = s.data().map((d) => ({ ...(d as { time: number; value: number; color?: string }) }))
    const live = liveValue(s)
    if (live) points.push({ ...(live as { time: number; value: number; color?: string }) })
    return points
  })
}

type Library = typeof ChangedProduction
const frames = async (n: number) => {
  for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r))
}

/**
 * One chart per library with what the build's changes touch: lines drawn and
 * hidden, point markers, hidden last values, price lines shown and hidden, a
 * histogram, three panes, the crosshair and its top layers, updates of the
 * newest bar, and repaints that keep or change the histogram's columns.
 * Returns per step how many pixels of the changed library's chart differ.
 */
async function libraryDiff(which: 'production' | 'development'): Promise<Record<string, number>> {
  const bars = walk(600)
  const build = (lib: Library) => {
    const el = document.createElement('div')
    el.style.cssText = 'width:800px;height:500px'
    document.body.append(el)
    const chart = lib.createChart(el, { layout: { background: { color: '#131722' }, textColor: '#d1d4dc' }, crosshair: { mode: 0 } })
    const candles = chart.addSeries(lib.CandlestickSeries, { priceFormat: { type: 'price', precision: 5, minMove: 0.00001 } })
    const line = chart.addSeries(lib.LineSeries, { color: '#2196F3', lineWidth: 2 })
    const hidden = chart.addSeries(lib.LineSeries, { color: '#FF9800', lineVisible: false, lastValueVisible: false, priceLineVisible: false })
    const dots = chart.addSeries(lib.LineSeries, { color: '#4CAF50', lineVisible: false, pointMarkersVisible: true, priceLineVisible: false }, 1)
    const columns = chart.addSeries(lib.HistogramSeries, { priceLineVisible: false, lastValueVisible: false }, 2)
    const at = (i: number) => (bars[i].ts / 1000) as Time
    candles.setData(bars.map((b, i) => ({ time: at(i), open: b.o, high: b.h, low: b.l, close: b.c })))
    line.setData(bars.map((b, i) => ({ time: at(i), value: (b.o + b.c) / 2 })))
    hidden.setData(bars.map((b, i) => ({ time: at(i), value: b.h })))
    dots.setData(bars.slice(-80).map((b, i) => ({ time: at(bars.length - 80 + i), value: b.v })))
    columns.setData(bars.map((b, i) => ({ time: at(i), value: b.v, color: b.c >= b.o ? '#26a69a' : '#ef5350' })))
    candles.createPriceLine({ price: bars[300].c, color: '#F59E0B', lineWidth: 1, lineStyle: 2, axisLabelVisible: true, title: 'shown' })
    candles.createPriceLine({ price: bars[200].c, color: '#F59E0B', lineVisible: false, axisLabelVisible: true, title: 'label only' })
    return { el, chart, candles, columns, at }
  }
  const a = build((which === 'production' ? ChangedProduction : ChangedDevelopment) as Library)
  const b = build(Published as unknown as Library)
  const both = (f: (c: ReturnType<typeof build>) => void) => [a, b].forEach(f)
  const diff = async () => {
    await frames(3)
    const pixels = (c: ReturnType<typeof build>) => {
      const shot = c.chart.takeScreenshot(true, true)
      return shot.getContext('2d')!.getImageData(0, 0, shot.width, shot.height).data
    }
    const [pa, pb] = [pixels(a), pixels(b)]
    if (pa.length !== pb.length) return -1
    let differ = 0
    for (let i = 0; i < pa.length; i += 4) if (pa[i] !== pb[i] || pa[i + 1] !== pb[i + 1] || pa[i + 2] !== pb[i + 2]) differ++
    return differ
  }
  const out: Record<string, number> = {}
  out.drawn = await diff()
  both((c) => c.chart.setCrosshairPosition(bars[500].c, c.at(500), c.candles))
  out.crosshair = await diff()
  const last = bars[bars.length - 1]
  for (let k = 1; k <= 5; k++) {
    both((c) => {
      c.candles.update({ time: c.at(bars.length - 1), open: last.o, high: last.h + k * 0.0002, low: last.l, close: last.c + k * 0.0001 })
      c.columns.update({ time: c.at(bars.length - 1), value: last.v + k * 3, color: '#26a69a' })
    })
    await frames(1)
  }
  both((c) => c.chart.clearCrosshairPosition())
  out.updated = await diff()
  // Repaints that leave the columns as they are, then a column that changes:
  // the histogram draws them, keeps a picture of them and copies it, then draws anew.
  const candleTicks = async (n: number) => {
    for (let k = 1; k <= n; k++) {
      both((c) => c.candles.update({ time: c.at(bars.length - 1), open: last.o, high: last.h + 0.001, low: last.l, close: last.c + k * 0.00005 }))
      await frames(1)
    }
  }
  await candleTicks(4)
  out.kept = await diff()
  both((c) => c.columns.update({ time: c.at(bars.length - 1), value: last.v + 40, color: '#ef5350' }))
  await frames(1)
  await candleTicks(4)
  out.changed = await diff()
  // A time scale that skips whitespace reads each series' index list after each
  // update: bars added to the right with a gap of whitespace before them.
  both((c) => c.chart.applyOptions({ timeScale: { ignoreWhitespaceIndices: true } }))
  for (let k = 1; k <= 3; k++) {
    both((c) => {
      const gap = (bars[bars.length - 1].ts / 1000 + (2 * k - 1) * 3600) as Time
      c.candles.update({ time: gap })
      c.candles.update({ time: (gap + 3600) as Time, open: last.o, high: last.h, low: last.l, close: last.c + k * 0.0002 })
    })
    await frames(1)
  }
  out.whitespace = await diff()
  both((c) => {
    c.chart.remove()
    c.el.remove()
  })
  return out
}

const probe = {
  libraryDiff,
  load(count: number) {
    candles = walk(count)
    main.indicators.trackCandles(candles)
    main.chart.setData(candles)
    return candles.length
  },
  /** `count` bars all at one price. */
  loadFlat(count: number) {
    candles = walk(count).map((c) => ({ ...c, o: 1.1, h: 1.1, l: 1.1, c: 1.1 }))
    main.indicators.trackCandles(candles)
    main.chart.setData(candles)
  },
  /** Where the RSI's live value is drawn, and its pane's height, once the chart has painted. */
  async rsiLive() {
    for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r))
    const s = presetOf(main, 'rsi')!.instance as AnySeries
    const live = liveValue(s)
    return { value: live?.value ?? null, y: live ? s.priceToCoordinate(live.value) : null, height: s.getPane().getHeight() }
  },
  /** Page position of an indicator's point `back` bars before the newest; hovers are recorded from here on. */
  pointOf(type: string, back: number) {
    const s = presetOf(main, type)!.instance as AnySeries
    const chart = main.chart.chart.value!
    const point = s.data()[s.data().length - back] as { time: Time; value: number }
    hovered = null
    chart.subscribeCrosshairMove((p) => (hovered = p.hoveredSeries === s ? type : p.hoveredSeries ? 'other' : null))
    const box = chart.chartElement().getBoundingClientRect()
    return { x: box.left + chart.timeScale().timeToCoordinate(point.time)!, y: box.top + s.priceToCoordinate(point.value)! }
  },
  hovered: () => hovered,
  /** Older bars before the first ones, as history paging brings them. */
  prepend(count: number) {
    const first = candles[0].ts
    candles = [...walk(count).map((c, i) => ({ ...c, ts: first - (count - i) * 60_000 })), ...candles]
    main.indicators.trackCandles(candles)
    main.chart.setData(candles)
  },
  toggle: (type: string) => main.indicators.toggleIndicatorById(type),
  config: (type: string, config: Record<string, unknown>) => main.indicators.updateIndicatorConfig(type, config),
  active: () => main.indicators.getActiveIndicators().map((a) => a.id),
  panes: () => main.chart.chart.value?.panes().length ?? 0,
  /** Changes the forming candle (or opens a new one) as the widget does with a push. */
  tick(change: { c: number; v: number; next?: boolean }) {
    const last = candles[candles.length - 1]
    const bar = change.next
      ? { ts: last.ts + 60_000, o: last.c, h: Math.max(last.c, change.c), l: Math.min(last.c, change.c), c: change.c, v: change.v }
      : { ...last, c: change.c, h: Math.max(last.h, change.c), l: Math.min(last.l, change.c), v: change.v }
    if (change.next) candles.push(bar)
    else candles[candles.length - 1] = bar
    main.indicators.trackCandle(bar)
    main.chart.updateCandle(bar)
  },
  shown: (type: string) => shown(main, type),
  /** The same indicator computed in one go on a fresh chart from the same candles. */
  reference(type: string) {
    const ref = makeChart('reference', () => candles)
    const preset = presetOf(main, type)!
    ref.indicators.trackCandles(candles)
    ref.chart.setData(candles)
    ref.indicators.applySerializedIndicators([{ type, enabled: true, options: { ...preset.options } }])
    const out = shown(ref, type)
    ref.stop()
    return out
  },
  /** Puts a new chart in place of the first one. */
  renew() {
    main.stop()
    main = makeChart('chart', () => candles)
  },
  /** Moves the view `bars` to the left. */
  scroll(bars: number) {
    const ts = main.chart.chart.value!.timeScale()
    const r = ts.getVisibleLogicalRange()!
    ts.setVisibleLogicalRange({ from: r.from - bars, to: r.to - bars })
  },
  /** Pixels in which the chart differs from one built in one go with `types`, on the same view. */
  async pictureDiff(types: string[]) {
    // The chart applies a change of its view at its next paint, not when asked.
    await frames(2)
    const ref = makeChart('reference', () => candles)
    ref.indicators.trackCandles(candles)
    ref.chart.setData(candles)
    ref.indicators.applySerializedIndicators(types.map((type) => ({ type, enabled: true, options: { ...presetOf(main, type)!.options } })))
    ref.chart.chart.value!.timeScale().setVisibleLogicalRange(main.chart.chart.value!.timeScale().getVisibleLogicalRange()!)
    await frames(3)
    const pixels = (m: typeof main) => {
      const shot = m.chart.chart.value!.takeScreenshot()
      return shot.getContext('2d')!.getImageData(0, 0, shot.width, shot.height).data
    }
    const a = pixels(main)
    const b = pixels(ref)
    ref.stop()
    if (a.length !== b.length) return -1
    let differ = 0
    for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) differ++
    return differ
  },
  sessionBoxes() {
    const inst = presetOf(main, 'sessions')?.instance as { getSessionBoxes(): Array<{ name: string }> } | null
    return inst ? inst.getSessionBoxes().map((b) => b.name) : null
  },
  profileRows() {
    const inst = presetOf(main, 'volumeProfile')?.instance as { getProfileData(): { bins: unknown[] } | null } | null
    return inst?.getProfileData()?.bins.length ?? null
  },
  serialize: () => main.indicators.serializeIndicators(),
  restore: (list: unknown[]) => main.indicators.applySerializedIndicators(list),
  clear: () => main.indicators.clearAllIndicators(),
}

;(window as unknown as { chartingProbe: typeof probe }).chartingProbe = probe
