// One page of the chart benchmark: a chart of 20,000 candles whose forming
// candle changes ten times a second, bare, with the ten indicators on, or
// with 200 drawings in view.
// A frame's work is the page thread's time from the end of the previous
// frame's drawing to the end of its own: the tasks before it (a tick and what
// it sets off) and its animation-frame callbacks (the chart draws in them).
// A whole frame adds the browser's rendering of it on the page thread after
// those callbacks (where a canvas without a GPU turns its drawing into pixels).
// Tick cost is the time one forming-candle update itself takes.
import { LineSeries, MismatchDirection, type UTCTimestamp } from 'lightweight-charts'
import { createPinia, setActivePinia } from 'pinia'
import { createApp, effectScope, ref } from 'vue'
import { useChart, useChartDrawings, useChartIndicators, type SerializedDrawing } from '@/charting'

interface Candle { ts: number; o: number; h: number; l: number; c: number; v: number }

const TEN = ['sma', 'ema', 'wma', 'bollinger', 'rsi', 'macd', 'stochastic', 'atr', 'volume', 'obv']
/** Each case: a name and what it switches on. Add a case here to bench it beside the bare chart. */
const CASES: Record<string, string[]> = { bare: [], ten: TEN }
/** Cases with drawings: how many, spread over the bars in view. */
const DRAWINGS: Record<string, number> = { drawings: 200 }
/**
 * Cases of plain panes below the candles, how many: each with one line that
 * the chart library draws itself, without a price label or a live value. What
 * that many panes cost at the least, beside what the indicators' panes cost.
 */
const PLAIN_PANES: Record<string, number> = { panes: 6 }

const CANDLES = 20_000
const TICK_MS = 100
const TICKS_PER_BAR = 50
const VISIBLE = 1000

// Work of tasks since the last frame drew, and of the frame now drawing (keyed by
// its animation-frame time). Tasks belong to the frame after them: a tick's
// handling and the drawing it asks for count once, in the same frame.
let taskWork = 0
/** A bar closed in the tasks since the last frame drew: the frame after them draws the close. */
let closedInTasks = false
interface Drawing {
  time: number
  work: number
  barClose: boolean
  /** When the last animation-frame callback ended. */
  callbacksEnd: number
  /** The rendering after the callbacks, once the message posted at the frame's start arrives after it. */
  rendering: number | null
  /** Tasks that ran between the rendering and that message. */
  between: number
}
let drawing: Drawing | null = null
let onFrameDone: ((work: number, whole: number | null, barClose: boolean) => void) | null = null
const nativeRaf = window.requestAnimationFrame.bind(window)
window.requestAnimationFrame = (cb: FrameRequestCallback) =>
  nativeRaf((t) => {
    const s = performance.now()
    try {
      cb(t)
    } finally {
      const end = performance.now()
      if (drawing && drawing.time === t) {
        drawing.work += end - s
        drawing.callbacksEnd = end
      } else taskWork += end - s
    }
  })

// Tasks the chart posts itself (it finishes some drawing after a frame) count
// as ticks do, toward the frame after them.
const nativeSetTimeout = window.setTimeout.bind(window)
window.setTimeout = ((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
  if (typeof handler !== 'function') return nativeSetTimeout(handler, ms, ...args)
  return nativeSetTimeout(
    (...a: unknown[]) => {
      const s = performance.now()
      try {
        ;(handler as (...x: unknown[]) => void)(...a)
      } finally {
        const cost = performance.now() - s
        taskWork += cost
        if (drawing && drawing.rendering === null) drawing.between += cost
      }
    },
    ms,
    ...args,
  )
}) as typeof window.setTimeout

// A message posted in an animation-frame callback is taken after the
// rendering that follows the callbacks.
const afterRendering = new MessageChannel()
afterRendering.port1.onmessage = (e: MessageEvent<number>) => {
  if (drawing && drawing.time === e.data) drawing.rendering = Math.max(0, performance.now() - drawing.callbacksEnd - drawing.between)
}

/** Runs first in every frame (it asks for the next frame before anyone else does): the frame before is complete. */
function frameStart(t: number) {
  if (drawing && onFrameDone) onFrameDone(drawing.work, drawing.rendering === null ? null : drawing.work + drawing.rendering, drawing.barClose)
  drawing = { time: t, work: taskWork, barClose: closedInTasks, callbacksEnd: performance.now(), rendering: null, between: 0 }
  taskWork = 0
  closedInTasks = false
  afterRendering.port2.postMessage(t)
  nativeRaf(frameStart)
}
nativeRaf(frameStart)

function history(): Candle[] {
  let seed = 7
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648)
  const start = Date.UTC(2026, 0, 5) - CANDLES * 60_000
  const out: Candle[] = []
  let c = 1.1
  for (let i = 0; i < CANDLES; i++) {
    const o = c
    c = o + (rnd() - 0.5) * 0.0008
    out.push({ ts: start + i * 60_000, o, h: Math.max(o, c) + rnd() * 0.0003, l: Math.min(o, c) - rnd() * 0.0003, c, v: 10 + Math.round(rnd() * 90) })
  }
  return out
}

const pinia = createPinia()
createApp({}).use(pinia)
setActivePinia(pinia)

const container = ref<HTMLElement | null>(document.getElementById('chart'))
const scope = effectScope()
const candles = history()
const api = scope.run(() => {
  const chart = useChart(container)
  const indicators = useChartIndicators(chart.chart, chart.candleSeries, () => candles)
  const drawings = useChartDrawings(chart.chart, chart.candleSeries, () => candles)
  return { chart, indicators, drawings }
})!

async function setup(name: string) {
  api.chart.initChart()
  api.chart.updatePriceFormat(5)
  api.indicators.trackCandles(candles)
  api.chart.setData(candles)
  for (const type of CASES[name] ?? []) api.indicators.toggleIndicatorById(type)
  // The view a chart opens with: its newest bars fitted (the widget fits its first 1000).
  const visible = Number(new URLSearchParams(location.search).get('visible') ?? VISIBLE)
  api.chart.chart.value?.timeScale().setVisibleLogicalRange({ from: CANDLES - visible, to: CANDLES })
  if (DRAWINGS[name]) api.drawings.restoreDrawings(drawingsInView(DRAWINGS[name], visible))
  if (PLAIN_PANES[name]) addPlainPanes(PLAIN_PANES[name])
}

function addPlainPanes(count: number) {
  const chart = api.chart.chart.value
  if (!chart) return
  const points = candles.map((c, i) => ({ time: (c.ts / 1000) as UTCTimestamp, value: 50 + 10 * Math.sin(i / 9) }))
  for (let pane = 1; pane <= count; pane++) {
    chart.addSeries(LineSeries, { color: '#E91E63', lineWidth: 2, lastValueVisible: false, priceLineVisible: false }, pane).setData(points)
  }
}

const TOOLS = ['trendLine', 'horizontalLine', 'verticalLine', 'fibRetracement', 'fibExtension', 'fibFan', 'rectangle', 'circle', 'arrow', 'brush', 'text', 'ruler', 'position', 'gantt']

/** Every kind of drawing in turn, each over 40 bars somewhere among the newest `visible`. */
function drawingsInView(count: number, visible: number): SerializedDrawing[] {
  const time = (i: number) => candles[Math.min(CANDLES - 1, i)].ts / 1000
  const price = (i: number) => candles[Math.min(CANDLES - 1, i)].c
  const list: SerializedDrawing[] = []
  for (let k = 0; k < count; k++) {
    const type = TOOLS[k % TOOLS.length]
    const i = CANDLES - visible + ((k * 37) % (visible - 50))
    const points = [0, 20, 40].map((d) => ({ time: time(i + d), price: price(i + d) }))
    const extra: Record<string, unknown> =
      ({
        circle: { radiusTime: 30, radiusPrice: 20 },
        text: { text: `Note ${k}` },
        position: { endTime: time(i + 30), stopLoss: price(i) - 0.001, takeProfit: price(i) + 0.002, quantity: 1 },
        gantt: { segments: [{ startTime: time(i), endTime: time(i + 30), level: k % 3, label: `Segment ${k}`, color: '#F59E0B', category: 'plan' }] },
      } as Record<string, Record<string, unknown>>)[type] ?? {}
    list.push({ type, points: type === 'gantt' ? [] : points, style: {}, extra })
  }
  return list
}

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return 0
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]
}

// The forming candle and the tick count go on from one run to the next: a run
// that started again from the last closed candle would update a bar older than
// the one the chart shows, which the chart refuses, and measure no drawing.
let forming = { ...candles[candles.length - 1] }
let n = 0

async function runBench(seconds: number) {
  const tickCosts: number[] = []
  const frames: number[] = []
  let refused = 0
  const wholeFrames: number[] = []
  // The frames that draw a bar's close, and the ticks that close one, apart from the rest;
  // and the next frame that works after each close (what the close left for later shows there).
  const closeFrames: number[] = []
  const closeWholeFrames: number[] = []
  const closeTicks: number[] = []
  const afterCloseFrames: number[] = []
  let closed = false
  onFrameDone = (work, whole, barClose) => {
    if (barClose) {
      closeFrames.push(work)
      if (whole !== null) closeWholeFrames.push(whole)
      closed = true
      return
    }
    if (closed && work > 0) {
      afterCloseFrames.push(work)
      closed = false
    }
    if (work > 0) frames.push(work)
    if (work > 0 && whole !== null) wholeFrames.push(whole)
  }
  const timer = setInterval(() => {
    const s = performance.now()
    n++
    const closes = n % TICKS_PER_BAR === 0
    if (closes) {
      candles.push(forming)
      forming = { ts: forming.ts + 60_000, o: forming.c, h: forming.c, l: forming.c, c: forming.c, v: 0 }
      closedInTasks = true
    }
    const c = forming.c + Math.sin(n) * 0.0002
    forming = { ...forming, c, h: Math.max(forming.h, c), l: Math.min(forming.l, c), v: forming.v + 1 }
    api.indicators.trackCandle(forming)
    api.chart.updateCandle(forming)
    api.chart.updatePriceLineTitle(forming.c, '00:30')
    const cost = performance.now() - s
    if (closes) closeTicks.push(cost)
    else tickCosts.push(cost)
    taskWork += cost
    const last = api.chart.candleSeries.value?.dataByIndex(Number.MAX_SAFE_INTEGER, MismatchDirection.NearestLeft) as { time: number; close: number } | null
    if (last?.time !== forming.ts / 1000 || last.close !== forming.c) refused++
    // The whole task, check included, if it ran between a frame's rendering and its message.
    if (drawing && drawing.rendering === null) drawing.between += performance.now() - s
  }, TICK_MS)
  await new Promise((r) => setTimeout(r, seconds * 1000))
  clearInterval(timer)
  onFrameDone = null
  // A tick the chart refused drew nothing new: the run would measure too little.
  if (refused > 0) throw new Error(`the chart refused ${refused} of ${tickCosts.length} ticks`)
  const sortedFrames = [...frames].sort((a, b) => a - b)
  const sortedTicks = [...tickCosts].sort((a, b) => a - b)
  return {
    ticks: tickCosts.length,
    frames: frames.length,
    frameP50: percentile(sortedFrames, 0.5),
    frameP95: percentile(sortedFrames, 0.95),
    frameMax: sortedFrames[sortedFrames.length - 1] ?? 0,
    wholeP95: percentile([...wholeFrames].sort((a, b) => a - b), 0.95),
    tickMedian: percentile(sortedTicks, 0.5),
    tickMean: tickCosts.reduce((a, b) => a + b, 0) / Math.max(1, tickCosts.length),
    panes: api.chart.chart.value?.panes().length ?? 0,
    drawings: api.drawings.serializeDrawings().length,
    closeFrames,
    closeWholeFrames,
    closeTicks,
    afterCloseFrames,
  }
}

;(window as unknown as { setupBench: typeof setup; runBench: typeof runBench; cases: string[] }).setupBench = setup
;(window as unknown as { runBench: typeof runBench }).runBench = runBench
;(window as unknown as { cases: string[] }).cases = [...Object.keys(CASES), ...Object.keys(DRAWINGS), ...Object.keys(PLAIN_PANES)]
