import type {
  IChartApi,
  IPaneApi,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesApi,
  ISeriesPrimitive,
  SeriesAttachedParameter,
  SeriesType,
  Time,
} from 'lightweight-charts'
import type { DrawTarget } from '../overlays'
import type { LivePoint, PlotPoint } from './livePoint'

type AnySeries = ISeriesApi<SeriesType, Time>

// No canvas where the page has no 2D canvas (each line then strokes itself).
function newCanvas(width: number, height: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined') return null
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

// Bitmap pixels the picture reaches past the pane's right edge: room for the
// lines to move left into as bars close, before they are all stroked anew.
const ROOM = 512

interface Cache {
  canvas: HTMLCanvasElement
  context: CanvasRenderingContext2D
  /** The pane's bitmap size and pixel ratios the picture is for (the canvas is `ROOM` wider). */
  width: number
  height: number
  hr: number
  vr: number
  /** Where in the picture the pane's left edge lies: it moves right as the lines move left. */
  origin: number
  key: string
  /** What the picture depends on but the place of its bars: while it holds, lines may be extended. */
  scales: string
  top: number
  bottom: number
  /**
   * Bitmap pixels the picture lies left of where the lines are (under half a
   * pixel either way): a picture moved on with the view moves by whole pixels,
   * the bars by their spacing.
   */
  lag: number
  /** Drawn in one go for the view it shows, as the lines would be stroked now. */
  exact: boolean
}

const layers = new WeakMap<IPaneApi<Time>, PaneLineLayer>()

/**
 * The indicator lines of one pane, painted once into a picture and copied
 * onto the pane at every repaint until the view or a line's points change:
 * the chart repaints every pane and every series at each tick, and stroking
 * long lines is most of that. The series keep their points (scale, crosshair)
 * but draw no line of their own; the first line of the pane copies the picture
 * and strokes every line's live segment over it, all in one drawing scope.
 */
class PaneLineLayer {
  static of(pane: IPaneApi<Time>, chart: IChartApi): PaneLineLayer {
    let layer = layers.get(pane)
    if (!layer) layers.set(pane, (layer = new PaneLineLayer(chart)))
    return layer
  }

  readonly members: LinePicture[] = []
  private cache: Cache | null | undefined
  private version = 0
  private redrawing: ReturnType<typeof setTimeout> | null = null

  private constructor(private readonly chart: IChartApi) {}

  add(member: LinePicture): void {
    if (this.members.includes(member)) return
    this.members.push(member)
    this.version++
  }

  delete(member: LinePicture): void {
    const i = this.members.indexOf(member)
    if (i >= 0) this.members.splice(i, 1)
    this.version++
    if (this.members.length === 0) {
      this.cache = undefined
      if (this.redrawing !== null) clearTimeout(this.redrawing)
      this.redrawing = null
    }
  }

  private cacheFor(width: number, height: number, hr: number, vr: number): Cache | null {
    if (this.cache === null) return null
    if (!this.cache || this.cache.width !== width || this.cache.height !== height) {
      const canvas = newCanvas(width + ROOM, height)
      const context = canvas?.getContext('2d') ?? null
      this.cache = canvas && context
        ? { canvas, context, width, height, hr, vr, origin: 0, key: '', scales: '', top: 0, bottom: 0, lag: 0, exact: false }
        : null
    }
    if (this.cache) {
      this.cache.hr = hr
      this.cache.vr = vr
    }
    return this.cache
  }

  /** What the picture depends on: canvas size, the time scale, each line's price scale and points. */
  private viewKey(scales: string): string {
    const ts = this.chart.timeScale()
    const range = ts.getVisibleLogicalRange()
    const parts: unknown[] = [scales, range?.from, range?.to, ts.logicalToCoordinate(0 as never)]
    for (const m of this.members) parts.push(m.version)
    return parts.join('|')
  }

  /** The members, the canvas and each line's price scale: everything of the key but where the bars are. */
  private scalesKey(width: number, height: number, hr: number, vr: number): string {
    const parts: unknown[] = [this.version, width, height, hr, vr]
    for (const m of this.members) parts.push(m.series?.priceToCoordinate(1), m.series?.priceToCoordinate(2))
    return parts.join('|')
  }

  /**
   * When a bar closes, the view moves on by one bar and each line gains a point:
   * the picture moves left by whole pixels and each line is extended by its new
   * points, instead of all lines being stroked anew. Only when nothing but that
   * changed: the same lines, scales and canvas, every line's drawn points still
   * its first ones with its end drawn in view, and all bars moved by the same
   * amount to the left. The picture then lags the lines by under half a pixel
   * (`lag`) and the joints of the new strokes blend a little otherwise than in
   * one stroke: the lines are stroked anew in one go right after the frame.
   */
  private extend(cache: Cache, scales: string): boolean {
    if (cache.scales !== scales) return false
    let shift: number | null = null
    for (const m of this.members) {
      const s = m.shift(cache.width, cache.hr)
      if (s === null || (shift !== null && Math.abs(s - shift) > 1e-6)) return false
      shift = s
    }
    if (shift === null || shift > 0) return false
    // The picture lies `lag` left of the lines, which moved `shift`: the pane shows it from
    // further right by the whole pixels of both.
    const total = cache.lag + shift
    const move = Math.round(total)
    if (cache.origin - move + cache.width > cache.canvas.width) return false
    cache.origin -= move
    cache.lag = total - move
    const c = cache.context
    c.setTransform(1, 0, 0, 1, 0, 0)
    let top = cache.top
    let bottom = cache.bottom
    for (const m of this.members) {
      const span = m.extend(c, cache.hr, cache.vr, cache.origin - cache.lag)
      if (span) {
        top = Math.min(top, Math.floor(span[0]))
        bottom = Math.max(bottom, Math.ceil(span[1]))
      }
    }
    cache.top = Math.max(0, top)
    cache.bottom = Math.min(cache.height, bottom)
    cache.exact = false
    return true
  }

  /** Strokes every line anew for the view now. */
  private redraw(cache: Cache, scales: string): void {
    const c = cache.context
    c.setTransform(1, 0, 0, 1, 0, 0)
    c.clearRect(0, 0, cache.canvas.width, cache.height)
    let top = Infinity
    let bottom = -Infinity
    for (const m of this.members) {
      const span = m.stroke(c, cache.hr, cache.vr)
      if (span) {
        top = Math.min(top, span[0])
        bottom = Math.max(bottom, span[1])
      }
    }
    cache.top = Math.max(0, Math.floor(top))
    cache.bottom = Math.min(cache.height, Math.ceil(bottom))
    cache.scales = scales
    cache.origin = 0
    cache.lag = 0
    cache.exact = true
  }

  /**
   * The exact drawing of an extended picture, in a task of its own after the
   * frame that showed the extension; then a repaint shows it. Skipped when the
   * view moved on meanwhile: the next paint draws that.
   */
  private redrawSoon(): void {
    if (this.redrawing !== null) return
    this.redrawing = setTimeout(() => {
      this.redrawing = null
      const cache = this.cache
      if (!cache || cache.exact) return
      const scales = this.scalesKey(cache.width, cache.height, cache.hr, cache.vr)
      if (cache.key !== this.viewKey(scales)) return
      this.redraw(cache, scales)
      this.members[0]?.requestUpdate()
    }, 0)
  }

  draw(target: DrawTarget, member: LinePicture): void {
    if (this.members[0] !== member && this.cache) return
    target.useBitmapCoordinateSpace((scope) => {
      const { width, height } = scope.bitmapSize
      const cache = this.cacheFor(width, height, scope.horizontalPixelRatio, scope.verticalPixelRatio)
      if (!cache) {
        // No picture to keep: each line strokes itself.
        member.stroke(scope.context, scope.horizontalPixelRatio, scope.verticalPixelRatio)
        member.live?.strokeSegment(scope.context, scope.horizontalPixelRatio, scope.verticalPixelRatio)
        return
      }
      if (this.members[0] !== member) return
      const scales = this.scalesKey(width, height, scope.horizontalPixelRatio, scope.verticalPixelRatio)
      const key = this.viewKey(scales)
      if (cache.key !== key) {
        if (this.extend(cache, scales)) this.redrawSoon()
        else this.redraw(cache, scales)
        cache.key = key
      }
      const h = cache.bottom - cache.top
      if (h > 0) scope.context.drawImage(cache.canvas, cache.origin, cache.top, width, h, 0, cache.top, width, h)
      for (const m of this.members) m.live?.strokeSegment(scope.context, scope.horizontalPixelRatio, scope.verticalPixelRatio)
    })
  }
}

/** What a picture holds of a line: its points up to `last`, drawn with the first one in view at `firstX`. */
interface Drawn {
  points: readonly PlotPoint[]
  first: PlotPoint
  firstX: number
  last: number
  lastPoint: PlotPoint
  lastX: number
}

/**
 * One indicator line's closed-bar points, drawn through its pane's picture
 * on behalf of its series (which is set to draw no line itself).
 */
export class LinePicture implements ISeriesPrimitive<Time> {
  series: AnySeries | null = null
  /** Changes whenever the points do. */
  version = 0
  private points: readonly PlotPoint[] = []
  /** What the picture holds of this line. */
  private drawn: Drawn | null = null
  private layer: PaneLineLayer | null = null
  private readonly view: IPrimitivePaneView
  private update: (() => void) | null = null

  constructor(
    private readonly chart: IChartApi,
    private readonly colour: string,
    private readonly width: number,
    /** The forming bar's segment, stroked over the picture. */
    readonly live: LivePoint | null = null,
  ) {
    const renderer: IPrimitivePaneRenderer = { draw: (target) => this.layerOf()?.draw(target as DrawTarget, this) }
    this.view = { renderer: () => renderer }
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.series = param.series as AnySeries
    this.update = param.requestUpdate
    this.layerOf()
  }

  detached(): void {
    this.layer?.delete(this)
    this.layer = null
    this.series = null
    this.update = null
  }

  /** Has the chart repaint (its picture changed outside a paint). */
  requestUpdate(): void {
    this.update?.()
  }

  /** The series' points, the same array it was given (appended to in place). */
  setPoints(points: readonly PlotPoint[]): void {
    this.points = points
    this.version++
  }

  changed(): void {
    this.version++
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return [this.view]
  }

  // The pane is looked up at each paint: removing a pane above moves a series to another.
  private layerOf(): PaneLineLayer | null {
    const series = this.series
    if (!series) return null
    const layer = PaneLineLayer.of(series.getPane(), this.chart)
    if (layer !== this.layer) {
      this.layer?.delete(this)
      this.layer = layer
    }
    layer.add(this)
    return layer
  }

  /** The x of a point, in CSS pixels, now. */
  private xOf(p: PlotPoint): number | null {
    return this.chart.timeScale().timeToCoordinate(p.time)
  }

  /**
   * How far (bitmap pixels) every drawn point of this line has moved since it
   * was drawn, when the picture may be extended by the points that follow: the
   * drawn points are still the line's first ones, its end was drawn inside the
   * canvas and all of them moved alike. Null otherwise.
   */
  shift(width: number, hr: number): number | null {
    const d = this.drawn
    if (!d || d.points !== this.points || this.points[d.last] !== d.lastPoint) return null
    if ((d.lastX + this.width) * hr >= width) return null
    const first = this.xOf(d.first)
    const last = this.xOf(d.lastPoint)
    if (first === null || last === null) return null
    const moved = last - d.lastX
    return Math.abs(first - d.firstX - moved) < 1e-6 ? moved * hr : null
  }

  /**
   * Strokes the points after the drawn ones onto a picture that moved on with
   * the view, `dx` bitmap pixels right of where the line lies on the pane. The
   * joint at the last drawn point gets the round join a whole stroke would have.
   */
  extend(ctx: CanvasRenderingContext2D, hr: number, vr: number, dx: number): [number, number] | null {
    const d = this.drawn
    const series = this.series
    if (!d || !series) return null
    const points = this.points
    if (d.last === points.length - 1) {
      this.drawn = { ...d, firstX: this.xOf(d.first) ?? d.firstX, lastX: this.xOf(d.lastPoint) ?? d.lastX }
      return null
    }
    ctx.save()
    ctx.lineCap = 'butt'
    ctx.lineJoin = 'round'
    ctx.lineWidth = this.width * vr
    ctx.strokeStyle = this.colour
    ctx.fillStyle = this.colour
    ctx.setLineDash([])
    let top = Infinity
    let bottom = -Infinity
    let started = false
    ctx.beginPath()
    for (let i = d.last; i < points.length; i++) {
      const x = this.xOf(points[i])
      const y = series.priceToCoordinate(points[i].value)
      if (x === null || y === null) continue
      if (started) ctx.lineTo(x * hr + dx, y * vr)
      else ctx.moveTo(x * hr + dx, y * vr)
      started = true
      top = Math.min(top, y * vr)
      bottom = Math.max(bottom, y * vr)
    }
    if (started) ctx.stroke()
    const jx = this.xOf(d.lastPoint)
    const jy = series.priceToCoordinate(d.lastPoint.value)
    if (jx !== null && jy !== null) {
      ctx.beginPath()
      ctx.arc(jx * hr + dx, jy * vr, (this.width * vr) / 2, 0, 2 * Math.PI)
      ctx.fill()
    }
    ctx.restore()
    const end = points.length - 1
    this.drawn = { ...d, firstX: this.xOf(d.first) ?? d.firstX, last: end, lastPoint: points[end], lastX: this.xOf(points[end]) ?? d.lastX }
    const pad = this.width * vr
    return started ? [top - pad, bottom + pad] : null
  }

  /** Strokes the visible stretch of the line as the chart's own line series would; returns its bitmap rows. */
  stroke(ctx: CanvasRenderingContext2D, hr: number, vr: number): [number, number] | null {
    const series = this.series
    const points = this.points
    const ts = this.chart.timeScale()
    const range = ts.getVisibleLogicalRange()
    this.drawn = null
    if (!series || !range || points.length === 0) return null
    const indexOf = (i: number) => ts.timeToIndex(points[i].time, true) ?? 0
    // One point past each end of the view, so the line runs off the edges.
    let lo = lowerBound(points.length, (i) => indexOf(i) >= Math.ceil(range.from)) - 1
    let hi = lowerBound(points.length, (i) => indexOf(i) > Math.floor(range.to))
    lo = Math.max(0, lo)
    hi = Math.min(points.length - 1, hi)
    if (hi < lo) return null
    const first = indexOf(lo)
    // Bars without gaps map to logical indices directly; otherwise each point is looked up.
    const dense = indexOf(hi) - first === hi - lo
    const xAt = (i: number) => (dense ? ts.logicalToCoordinate((first + i - lo) as never) : ts.timeToCoordinate(points[i].time))
    ctx.save()
    ctx.lineCap = 'butt'
    ctx.lineJoin = 'round'
    ctx.lineWidth = this.width * vr
    ctx.strokeStyle = this.colour
    ctx.setLineDash([])
    ctx.beginPath()
    let top = Infinity
    let bottom = -Infinity
    let started = false
    const at = (x: number, y: number) => {
      if (started) ctx.lineTo(x * hr, y * vr)
      else ctx.moveTo(x * hr, y * vr)
      started = true
      top = Math.min(top, y * vr)
      bottom = Math.max(bottom, y * vr)
    }
    if (hi === lo) {
      // A lone point: a dash one bar wide.
      const x = xAt(lo)
      const y = series.priceToCoordinate(points[lo].value)
      const spacing = (ts.logicalToCoordinate(1 as never) ?? 0) - (ts.logicalToCoordinate(0 as never) ?? 0)
      if (x !== null && y !== null) {
        at(x - spacing / 2, y)
        at(x + spacing / 2, y)
      }
    } else {
      for (let i = lo; i <= hi; i++) {
        const x = xAt(i)
        const y = series.priceToCoordinate(points[i].value)
        if (x !== null && y !== null) at(x, y)
      }
    }
    if (started) ctx.stroke()
    ctx.restore()
    const firstX = xAt(lo)
    const lastX = xAt(hi)
    if (started && hi > lo && firstX !== null && lastX !== null) {
      this.drawn = { points, first: points[lo], firstX, last: hi, lastPoint: points[hi], lastX }
    }
    const pad = this.width * vr
    return started ? [top - pad, bottom + pad] : null
  }
}

/** First index in [0, n) where `ok` holds, for an `ok` false then true. */
function lowerBound(n: number, ok: (i: number) => boolean): number {
  let a = 0
  let b = n
  while (a < b) {
    const m = (a + b) >> 1
    if (ok(m)) b = m
    else a = m + 1
  }
  return a
}
