import type { Locator, Page } from 'playwright-core'

// What a chart draws (candles, price lines, indicator series, drawings) lives
// on canvas only. The product keeps no test handles, so the specs read the
// chart widget's own exposed handles through the component tree that Vue keeps
// on the mount element in every build.

export interface Bar { time: number; open: number; high: number; low: number; close: number }
export interface PriceLine { price: number; title: string; color: string; lineStyle: number; lineWidth: number }
export interface DrawingPoint { time: number | null; price: number }
export interface Drawing { id: string; type: string; points: DrawingPoint[]; style?: Record<string, unknown> }

interface Ops {
  bars: [[], number]
  lastBar: [[], Bar | null]
  panes: [[], number]
  indicatorPanes: [[], Record<string, number[]>]
  seriesPoints: [[type: string], number | null]
  drawings: [[], Drawing[]]
  priceLines: [[], PriceLine[]]
  priceY: [[price: number], number | null]
  priceAxis: [[], { x: number; y: number; autoScale: boolean }]
  toPage: [[time: number, price: number], { x: number; y: number } | null]
  visibleRange: [[], { from: number; to: number } | null]
  liveSegment: [[type: string], { width: number; drawn: boolean } | null]
  indicatorColour: [[type: string], string | null]
  colourPixels: [[colour: string, pane?: number], number]
  segmentDrawn: [[from: { x: number; y: number }, to: { x: number; y: number }, colour: string], number]
}

// Runs in the page: everything it needs is inside it.
function run([chartId, op, args]: [string, string, unknown[]]): unknown {
  type Any = any // eslint-disable-line @typescript-eslint/no-explicit-any
  const el = document.querySelector(`[data-testid="chart-widget"][data-chart-id="${chartId}"]`)
  const visit = (v: Any): Any => {
    if (!v || typeof v !== 'object') return null
    const c = v.component
    if (c) return c.exposed?.chartApi && c.subTree?.el === el ? c.exposed : visit(c.subTree)
    if (v.suspense) return visit(v.suspense.activeBranch)
    if (Array.isArray(v.children)) {
      for (const child of v.children) {
        const found = visit(child)
        if (found) return found
      }
    }
    return null
  }
  const w = el ? visit((document.querySelector('#app') as Any)?._vnode) : null
  if (!w) throw new Error(`no chart widget ${chartId}`)
  const chart = w.chartApi.chart.value
  const candles = w.chartApi.candleSeries.value
  const seriesOf = (inst: Any): Any[] =>
    typeof inst?.seriesType === 'function' ? [inst] : Object.values(inst ?? {}).filter((s: Any) => typeof s?.getPane === 'function')
  const a = args as Any[]
  switch (op) {
    case 'bars':
      return candles?.data().length ?? 0
    case 'lastBar': {
      const data = candles?.data() ?? []
      return data[data.length - 1] ?? null
    }
    case 'firstBar':
      return candles?.data()[0] ?? null
    case 'panes':
      return chart?.panes().length ?? 0
    case 'indicatorPanes': {
      const out: Record<string, number[]> = {}
      for (const p of w.indicators.panelIndicators.value ?? []) {
        // Overlays draw on the candles' own series and hold no series of their own.
        if (!p.instance || typeof p.instance.getSeries === 'function') continue
        const list = seriesOf(p.instance)
        if (list.length) out[p.type] = list.map((s: Any) => s.getPane().paneIndex())
      }
      return out
    }
    case 'seriesPoints': {
      const all = [...(w.indicators.overlayIndicators.value ?? []), ...(w.indicators.panelIndicators.value ?? [])]
      const first = seriesOf(all.find((p: Any) => p.type === a[0])?.instance)[0]
      // The closed bars' values; the forming bar's is drawn beside them.
      return first ? first.data().length : null
    }
    case 'drawings':
      return w.drawings.serializeDrawings()
    case 'priceLines':
      return (candles?.priceLines() ?? []).map((l: Any) => {
        const o = l.options()
        return { price: o.price, title: o.title, color: o.color, lineStyle: o.lineStyle, lineWidth: o.lineWidth }
      })
    case 'priceY': {
      const y = candles?.priceToCoordinate(a[0])
      return chart && y != null ? chart.chartElement().getBoundingClientRect().top + y : null
    }
    case 'priceAxis': {
      // The middle of the candles' price axis, on the page.
      const scale = chart.priceScale('right')
      const box = chart.chartElement().getBoundingClientRect()
      return { x: box.right - scale.width() / 2, y: box.top + chart.panes()[0].getHeight() / 2, autoScale: scale.options().autoScale }
    }
    case 'toPage': {
      const x = chart?.timeScale().timeToCoordinate(a[0])
      const y = candles?.priceToCoordinate(a[1])
      if (!chart || x == null || y == null) return null
      const box = chart.chartElement().getBoundingClientRect()
      return { x: box.left + x, y: box.top + y }
    }
    case 'visibleRange': {
      // Times of the first and last bars in view, in seconds.
      const r = chart?.timeScale().getVisibleRange()
      return r ? { from: Number(r.from), to: Number(r.to) } : null
    }
    case 'indicatorColour': {
      const all = [...(w.indicators.overlayIndicators.value ?? []), ...(w.indicators.panelIndicators.value ?? [])]
      const line = seriesOf(all.find((p: Any) => p.type === a[0])?.instance)[0]
      return line ? String(line.options().color) : null
    }
    case 'colourPixels': {
      // Pixels drawn in about this colour on the canvases of one pane, or of the whole chart.
      const root: Element | null = a[1] == null ? el : chart.panes()[a[1]]?.getHTMLElement() ?? null
      const want = [1, 3, 5].map((i) => parseInt(String(a[0]).slice(i, i + 2), 16))
      let n = 0
      for (const canvas of Array.from(root?.querySelectorAll('canvas') ?? []) as HTMLCanvasElement[]) {
        if (!canvas.width || !canvas.height) continue
        const px = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data
        for (let i = 0; i < px.length; i += 4) {
          if (px[i + 3] > 128 && Math.abs(px[i] - want[0]) <= 24 && Math.abs(px[i + 1] - want[1]) <= 24 && Math.abs(px[i + 2] - want[2]) <= 24) n++
        }
      }
      return n
    }
    case 'segmentDrawn': {
      // The share of 40 points along a segment (page coordinates) where the chart's
      // canvases hold about this colour within a pixel or two.
      const want = [1, 3, 5].map((i) => parseInt(String(a[2]).slice(i, i + 2), 16))
      const canvases = (Array.from(el.querySelectorAll('canvas')) as HTMLCanvasElement[]).filter((c) => c.width && c.height)
      let hits = 0
      for (let k = 1; k < 40; k++) {
        const px = a[0].x + ((a[1].x - a[0].x) * k) / 40
        const py = a[0].y + ((a[1].y - a[0].y) * k) / 40
        hits += canvases.some((c) => {
          const r = c.getBoundingClientRect()
          if (px < r.left || px >= r.right || py < r.top || py >= r.bottom) return false
          const ratio = c.width / r.width
          const x = Math.round((px - r.left) * ratio) - 2
          const y = Math.round((py - r.top) * ratio) - 2
          const d = c.getContext('2d')!.getImageData(Math.max(0, x), Math.max(0, y), 5, 5).data
          for (let i = 0; i < d.length; i += 4) {
            if (d[i + 3] > 128 && Math.abs(d[i] - want[0]) <= 40 && Math.abs(d[i + 1] - want[1]) <= 40 && Math.abs(d[i + 2] - want[2]) <= 40) return true
          }
          return false
        }) ? 1 : 0
      }
      return hits / 39
    }
    case 'liveSegment': {
      // Whether the first line of an indicator shows in its colour on its pane's
      // canvas halfway between its last closed point and the forming bar, where
      // only the forming bar's segment draws; `width` is that gap in pixels.
      const all = [...(w.indicators.overlayIndicators.value ?? []), ...(w.indicators.panelIndicators.value ?? [])]
      const line = seriesOf(all.find((p: Any) => p.type === a[0])?.instance)[0]
      const closed = line?.data() ?? []
      const forming = candles?.data().at(-1)
      if (!line || !closed.length || !forming) return null
      const ts = chart.timeScale()
      const x0 = ts.timeToCoordinate(closed[closed.length - 1].time)
      const x1 = ts.timeToCoordinate(forming.time)
      const canvas = line.getPane().getHTMLElement()?.querySelector('canvas') as HTMLCanvasElement | null
      if (x0 == null || x1 == null || !canvas) return null
      const ratio = canvas.width / canvas.getBoundingClientRect().width
      const x = Math.round(((x0 + x1) / 2) * ratio)
      const pixels = canvas.getContext('2d')!.getImageData(x, 0, 1, canvas.height).data
      const want = [1, 3, 5].map((i) => parseInt(String(line.options().color).slice(i, i + 2), 16))
      let drawn = false
      for (let i = 0; i < pixels.length && !drawn; i += 4) drawn = want.every((c, k) => Math.abs(pixels[i + k] - c) <= 24)
      return { width: (x1 - x0) * ratio, drawn }
    }
  }
  throw new Error(`unknown probe ${op}`)
}

export type ChartProbe = <K extends keyof Ops>(op: K, ...args: Ops[K][0]) => Promise<Ops[K][1]>

/** Reads the chart that `chart` locates (a `chart-widget` element) in the page `page` gives. */
export function chartProbe(page: () => Page, chart: () => Locator): ChartProbe {
  return async (op, ...args) => {
    const id = (await chart().getAttribute('data-chart-id'))!
    return page().evaluate(run, [id, op, args] as [string, string, unknown[]]) as never
  }
}
