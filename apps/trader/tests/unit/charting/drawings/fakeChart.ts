import type { IChartApi, ISeriesApi, ISeriesPrimitive, MouseEventParams, SeriesType, Time } from 'lightweight-charts'
import type { DrawingContext } from '@/charting'

/*
 * A chart with straight scales, standing in for the chart library (which needs
 * a real canvas and layout): bar i sits at x = X0 + i * SPACING with time
 * T0 + i * STEP, and price p at y = (TOP - p) * SCALE. The library's own
 * semantics are kept where drawings rely on them: exact-time coordinates only,
 * integer logical indices, snapshot delivery of click and crosshair events.
 */
export const T0 = 1_700_000_040
export const STEP = 60
export const X0 = 5
export const SPACING = 10
export const TOP = 1.2
export const SCALE = 2000
export const WIDTH = 800
export const HEIGHT = 400

export const timeAt = (i: number) => (T0 + i * STEP) as Time
export const xAt = (i: number) => X0 + i * SPACING
export const yOf = (price: number) => (TOP - price) * SCALE
export const priceAt = (y: number) => TOP - y / SCALE

type Handler = (p: MouseEventParams<Time>) => void

export interface FakeChart {
  ctx: DrawingContext
  element: HTMLDivElement
  primitives: ISeriesPrimitive<Time>[]
  options: Record<string, unknown>
  /** The visible logical range the time scale reports. */
  view: { from: number; to: number }
  updates: number
  /** A click at (x, y); its time is the bar's under x while x is over the data. */
  click(x: number, y: number): void
  move(x: number, y: number): void
  /** A mouse press, move or release on the chart element at pane coordinates. */
  mouse(type: 'mousedown' | 'mousemove' | 'mouseup' | 'mouseleave', x: number, y: number, button?: number): MouseEvent
  /** A pointer press on the chart element: gives it the keyboard. */
  focus(): void
  destroy(): void
}

export function makeFakeChart(bars = 100, precision = 5): FakeChart {
  const element = document.createElement('div')
  document.body.appendChild(element)
  const clicks: Handler[] = []
  const moves: Handler[] = []
  const primitives: ISeriesPrimitive<Time>[] = []
  const options: Record<string, unknown> = { handleScroll: true, handleScale: true }
  const state = { updates: 0 }
  const view = { from: 0, to: 80 }

  const indexOfTime = (t: unknown): number | null => {
    if (typeof t !== 'number') return null
    const i = (t - T0) / STEP
    return Number.isInteger(i) && i >= 0 && i < bars ? i : null
  }

  const timeScale = {
    timeToCoordinate: (t: Time) => {
      const i = indexOfTime(t)
      return i === null ? null : xAt(i)
    },
    timeToIndex: (t: Time, nearest?: boolean) => {
      const s = t as number
      if (s > T0 + (bars - 1) * STEP) return nearest ? bars - 1 : null
      const i = Math.max(0, Math.ceil((s - T0) / STEP))
      return indexOfTime(s) !== null || nearest ? i : null
    },
    logicalToCoordinate: (l: number) => (Number.isInteger(l) ? xAt(l) : 0),
    coordinateToLogical: (x: number) => Math.round((x - X0) / SPACING),
    coordinateToTime: (x: number) => {
      const i = Math.round((x - X0) / SPACING)
      return i >= 0 && i < bars ? timeAt(i) : null
    },
    width: () => WIDTH,
    getVisibleLogicalRange: () => ({ ...view }),
  }

  const series = {
    attachPrimitive(p: ISeriesPrimitive<Time>) {
      primitives.push(p)
      p.attached?.({ chart: chart as never, series: series as never, requestUpdate: () => state.updates++, horzScaleBehavior: {} as never })
    },
    detachPrimitive(p: ISeriesPrimitive<Time>) {
      const i = primitives.indexOf(p)
      if (i >= 0) primitives.splice(i, 1)
      p.detached?.()
      state.updates++
    },
    priceToCoordinate: (price: number) => yOf(price),
    coordinateToPrice: (y: number) => priceAt(y),
    dataByIndex: (i: number) => (i >= 0 && i < bars && Number.isInteger(i) ? { time: timeAt(i) } : null),
    options: () => ({ priceFormat: { type: 'price', precision, minMove: 10 ** -precision } }),
  }

  const param = (x: number, y: number): MouseEventParams<Time> => {
    const i = Math.round((x - X0) / SPACING)
    return { point: { x, y } as never, time: i >= 0 && i < bars ? timeAt(i) : undefined, logical: i as never, seriesData: new Map() }
  }

  const chart = {
    timeScale: () => timeScale,
    chartElement: () => element,
    priceScale: () => ({ width: () => 0 }),
    subscribeClick: (h: Handler) => clicks.push(h),
    unsubscribeClick: (h: Handler) => {
      const i = clicks.indexOf(h)
      if (i >= 0) clicks.splice(i, 1)
    },
    subscribeCrosshairMove: (h: Handler) => moves.push(h),
    unsubscribeCrosshairMove: (h: Handler) => {
      const i = moves.indexOf(h)
      if (i >= 0) moves.splice(i, 1)
    },
    applyOptions: (o: Record<string, unknown>) => Object.assign(options, o),
    options: () => ({ ...options }),
  }

  return {
    ctx: { chart: chart as unknown as IChartApi, series: series as unknown as ISeriesApi<SeriesType> },
    element,
    primitives,
    options,
    view,
    get updates() {
      return state.updates
    },
    click: (x, y) => [...clicks].forEach((h) => h(param(x, y))),
    move: (x, y) => [...moves].forEach((h) => h(param(x, y))),
    mouse: (type, x, y, button = 0) => {
      const ev = new MouseEvent(type, { clientX: x, clientY: y, button, bubbles: true, cancelable: true })
      element.dispatchEvent(ev)
      if (type === 'mouseup') window.dispatchEvent(new MouseEvent('mouseup', { clientX: x, clientY: y, button }))
      return ev
    },
    focus: () => element.dispatchEvent(new Event('pointerdown', { bubbles: true })),
    destroy: () => element.remove(),
  }
}

/** A 2D context that records what is drawn, for painting checks. */
export function recordingContext(pixelRatio = 1, calls: Array<[string, unknown[]]> = []) {
  const props: Record<string, unknown> = {}
  const context = new Proxy(props, {
    get: (_t, k: string) => {
      if (k === 'measureText') return (s: string) => ({ width: s.length * 6 * pixelRatio })
      if (k in props) return props[k]
      return (...args: unknown[]) => calls.push([k, args])
    },
    set: (_t, k: string, v) => {
      props[k] = v
      calls.push([`set:${k}`, [v]])
      return true
    },
  })
  return { calls, context }
}

/** A render target over a recording context. */
export function recordingTarget(pixelRatio = 1) {
  const { calls, context } = recordingContext(pixelRatio)
  const target = {
    useBitmapCoordinateSpace: (f: (scope: unknown) => void) =>
      f({
        context,
        mediaSize: { width: WIDTH, height: HEIGHT },
        bitmapSize: { width: WIDTH * pixelRatio, height: HEIGHT * pixelRatio },
        horizontalPixelRatio: pixelRatio,
        verticalPixelRatio: pixelRatio,
      }),
    useMediaCoordinateSpace: () => undefined,
  }
  return { calls, target }
}

/** Paints every primitive attached to the fake chart's series. */
export function paintAll(chart: FakeChart, pixelRatio = 1) {
  const rec = recordingTarget(pixelRatio)
  for (const p of chart.primitives) for (const v of p.paneViews?.() ?? []) v.renderer()?.draw(rec.target as never)
  return rec.calls
}
