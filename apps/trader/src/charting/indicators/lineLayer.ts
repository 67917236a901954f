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

interface Cache {
  canvas: HTMLCanvasElement
  context: CanvasRenderingContext2D
  key: string
  top: number
  bottom: number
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
    if (this.members.length === 0) this.cache = undefined
  }

  private cacheFor(width: number, height: number): Cache | null {
    if (this.cache === null) return null
    if (!this.cache || this.cache.canvas.width !== width || this.cache.canvas.height !== height) {
      const canvas = newCanvas(width, height)
      const context = canvas?.getContext('2d') ?? null
      this.cache = canvas && context ? { canvas, context, key: '', top: 0, bottom: 0 } : null
    }
    return this.cache
  }

  /** What the picture depends on: canvas size, the time scale, each line's price scale and points. */
  private viewKey(width: number, height: number, hr: number, vr: number): string {
    const ts = this.chart.timeScale()
    const range = ts.getVisibleLogicalRange()
    const parts: unknown[] = [this.version, width, height, hr, vr, range?.from, range?.to, ts.logicalToCoordinate(0 as never)]
    for (const m of this.members) parts.push(m.version, m.series?.priceToCoordinate(1), m.series?.priceToCoordinate(2))
    return parts.join('|')
  }

  draw(target: DrawTarget, member: LinePicture): void {
    if (this.members[0] !== member && this.cache) return
    target.useBitmapCoordinateSpace((scope) => {
      const { width, height } = scope.bitmapSize
      const cache = this.cacheFor(width, height)
      if (!cache) {
        // No picture to keep: each line strokes itself.
        member.stroke(scope.context, scope.horizontalPixelRatio, scope.verticalPixelRatio)
        member.live?.strokeSegment(scope.context, scope.horizontalPixelRatio, scope.verticalPixelRatio)
        return
      }
      if (this.members[0] !== member) return
      const key = this.viewKey(width, height, scope.horizontalPixelRatio, scope.verticalPixelRatio)
      if (cache.key !== key) {
        const c = cache.context
        c.setTransform(1, 0, 0, 1, 0, 0)
        c.clearRect(0, 0, width, height)
        let top = Infinity
        let bottom = -Infinity
        for (const m of this.members) {
          const span = m.stroke(c, scope.horizontalPixelRatio, scope.verticalPixelRatio)
          if (span) {
            top = Math.min(top, span[0])
            bottom = Math.max(bottom, span[1])
          }
        }
        cache.top = Math.max(0, Math.floor(top))
        cache.bottom = Math.min(height, Math.ceil(bottom))
        cache.key = key
      }
      const h = cache.bottom - cache.top
      if (h > 0) scope.context.drawImage(cache.canvas, 0, cache.top, width, h, 0, cache.top, width, h)
      for (const m of this.members) m.live?.strokeSegment(scope.context, scope.horizontalPixelRatio, scope.verticalPixelRatio)
    })
  }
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
  private layer: PaneLineLayer | null = null
  private readonly view: IPrimitivePaneView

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
    this.layerOf()
  }

  detached(): void {
    this.layer?.delete(this)
    this.layer = null
    this.series = null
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

  /** Strokes the visible stretch of the line as the chart's own line series would; returns its bitmap rows. */
  stroke(ctx: CanvasRenderingContext2D, hr: number, vr: number): [number, number] | null {
    const series = this.series
    const points = this.points
    const ts = this.chart.timeScale()
    const range = ts.getVisibleLogicalRange()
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
