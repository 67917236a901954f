import { Brush as icon } from 'lucide-vue-next'
import { DrawingTool, savedPoint, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { normalisePoint } from '../TwoPointTool'
import { distanceToSegment, type Pixel } from '../geometry'
import type { Painter } from '../painter'
import { pointerInPane, shiftTime, timeToSeconds, xToTime, yToPrice, type DrawingContext, type DrawingPoint, type DrawingTime } from '../scale'
import { defineDrawingTool, type ToolOptions } from '../definition'

export interface BrushOptions {
  points: DrawingPoint[]
  color: string
  lineWidth: number
  smoothing: boolean
  onComplete?: (points: DrawingPoint[]) => void
  /** Brush mode: where each new stroke registers itself (the chart's drawing manager). */
  register?: (stroke: BrushTool) => void
  /** False for a saved stroke that has no points: it is a drawing, never brush mode. */
  drawingMode?: boolean
}

export const BRUSH_DEFAULTS: BrushOptions = {
  points: [],
  color: '#2962ff',
  lineWidth: 2,
  smoothing: true,
}

const SAMPLE_MS = 16
const MIN_STEP_PX = 25

/** The two Bézier control points between p[i] and p[i+1], neighbours standing in at the ends. */
export function bezierControls(pts: readonly Pixel[], i: number): [Pixel, Pixel] {
  const p0 = pts[Math.max(0, i - 1)]
  const p1 = pts[i]
  const p2 = pts[i + 1]
  const p3 = pts[Math.min(pts.length - 1, i + 2)]
  return [
    { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 },
    { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 },
  ]
}

interface Sample {
  point: DrawingPoint
  pixel: Pixel
}

/**
 * A free-hand stroke. Made without points it is brush mode instead: it takes
 * the chart's mouse presses and makes one new stroke per press.
 */
export class BrushTool extends DrawingTool<BrushOptions> {
  private points: DrawingPoint[]
  private readonly mode: boolean
  private modeActive = false
  private stroke: BrushTool | null = null
  private lastPixel: Pixel | null = null
  private queue: Sample[] = []
  private timer: ReturnType<typeof setInterval> | null = null
  private dragFrom: DrawingPoint | null = null

  constructor(ctx: DrawingContext, options: Partial<BrushOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, brushTool.kind, { ...BRUSH_DEFAULTS, points: [] }, options)
    this.points = (options.points ?? []).map((p) => normalisePoint(p) as DrawingPoint)
    this.mode = this.points.length === 0 && options.drawingMode !== false
  }

  override attach(): this {
    super.attach()
    if (this.mode && !this.isRemoved()) this.startMode()
    return this
  }

  private element(): HTMLElement {
    return this.ctx.chart.chartElement()
  }

  private startMode(): void {
    if (this.modeActive) return
    this.modeActive = true
    for (const [name, h] of this.listeners()) this.element().addEventListener(name, h as EventListener, true)
  }

  private listeners(): Array<[string, (ev: MouseEvent) => void]> {
    return [['mousedown', this.onDown], ['mousemove', this.onMoveEvent], ['mouseup', this.onUp], ['mouseleave', this.onUp]]
  }

  stopDrawingMode(): void {
    if (!this.modeActive) return
    this.endStroke()
    this.modeActive = false
    for (const [name, h] of this.listeners()) this.element().removeEventListener(name, h as EventListener, true)
  }

  isDrawingModeActive(): boolean {
    return this.modeActive
  }

  getPoints(): DrawingPoint[] {
    return this.points.map((p) => ({ ...p }))
  }

  private sampleAt(ev: MouseEvent): Sample | null {
    const pixel = pointerInPane(this.ctx, ev)
    const time = xToTime(this.ctx, pixel.x)
    const price = yToPrice(this.ctx, pixel.y)
    return time === null || price === null ? null : { point: { time, price }, pixel }
  }

  private readonly onDown = (ev: MouseEvent): void => {
    if (ev.button !== 0) return
    const sample = this.sampleAt(ev)
    if (!sample) return
    ev.stopPropagation()
    ev.preventDefault()
    this.endStroke()
    const { color, lineWidth, smoothing, onComplete } = this.options
    const stroke = new BrushTool(this.ctx, { color, lineWidth, smoothing, onComplete, points: [sample.point] }).attach()
    this.stroke = stroke
    this.lastPixel = sample.pixel
    this.queue = []
    this.options.register?.(stroke)
    this.timer = setInterval(() => this.takeSample(), SAMPLE_MS)
  }

  private readonly onMoveEvent = (ev: MouseEvent): void => {
    if (!this.stroke) return
    const sample = this.sampleAt(ev)
    if (sample) this.queue.push(sample)
  }

  private readonly onUp = (): void => {
    this.endStroke()
  }

  /** Appends the oldest queued sample unless it is too close to the stroke's last point. */
  private takeSample(): void {
    const sample = this.queue.shift()
    if (!sample || !this.stroke) return
    const last = this.lastPixel
    if (last && Math.hypot(sample.pixel.x - last.x, sample.pixel.y - last.y) < MIN_STEP_PX) return
    this.lastPixel = sample.pixel
    this.stroke.appendPoint(sample.point)
  }

  private endStroke(): void {
    if (!this.stroke) return
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
    while (this.queue.length > 0) this.takeSample()
    const stroke = this.stroke
    this.stroke = null
    this.lastPixel = null
    stroke.options.onComplete?.(stroke.getPoints())
  }

  private appendPoint(p: DrawingPoint): void {
    this.points.push(p)
    this.redraw()
  }

  protected override dispose(): void {
    this.stopDrawingMode()
  }

  private pixels(): Pixel[] {
    return this.points.map((p) => this.px(p)).filter((p): p is Pixel => p !== null)
  }

  protected paint(p: Painter): void {
    const pts = this.pixels()
    if (pts.length === 0) return
    const color = this.lineColor(this.options.color)
    const width = this.options.lineWidth + (this.selected ? 1 : 0)
    const { ctx } = p
    if (pts.length === 1) {
      p.circle(pts[0].x, pts[0].y, this.options.lineWidth, { color })
      return
    }
    for (const pt of pts) p.touch(pt.x, pt.y, pt.x, pt.y, width + 2)
    ctx.lineCap = 'round'
    ctx.lineJoin = 'round'
    ctx.beginPath()
    ctx.moveTo(p.X(pts[0].x), p.Y(pts[0].y))
    for (let i = 0; i < pts.length - 1; i++) {
      const next = pts[i + 1]
      if (this.options.smoothing && pts.length >= 3) {
        const [c1, c2] = bezierControls(pts, i)
        p.touch(c1.x, c1.y, c2.x, c2.y, width + 2)
        ctx.bezierCurveTo(p.X(c1.x), p.Y(c1.y), p.X(c2.x), p.Y(c2.y), p.X(next.x), p.Y(next.y))
      } else {
        ctx.lineTo(p.X(next.x), p.Y(next.y))
      }
    }
    p.stroke({ color, width })
    ctx.lineCap = 'butt'
    ctx.lineJoin = 'miter'
  }

  hitTest(x: number, y: number): boolean {
    const pts = this.pixels()
    for (let i = 1; i < pts.length; i++) if (distanceToSegment(x, y, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y) <= 20) return true
    return false
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    return this.hitTest(x, y) ? 'stroke' : null
  }

  override startDrag(handle: DragHandle): void {
    super.startDrag(handle)
    this.dragFrom = null
  }

  updateDrag(time: DrawingTime, price: number): void {
    if (this.dragHandle !== 'stroke') return
    const from = this.dragFrom
    this.dragFrom = { time, price }
    if (!from) return
    const t0 = timeToSeconds(from.time)
    const t1 = timeToSeconds(time)
    const dt = t0 === null || t1 === null ? 0 : t1 - t0
    const dp = price - from.price
    this.points = this.points.map((p) => ({ time: shiftTime(p.time, dt), price: p.price + dp }))
    this.redraw()
    this.notifyUpdate(this.getPoints())
  }

  serialize(): SerializedDrawing {
    const { color, lineWidth, smoothing } = this.options
    return { id: this.id, type: brushTool.id, points: this.points.map(savedPoint), style: { color, lineWidth, smoothing } }
  }
}

export const createBrushTool = (ctx: DrawingContext, options: ToolOptions<typeof BrushTool> = {}) => new BrushTool(ctx, options).attach()

export const brushTool = defineDrawingTool({
  id: 'brush',
  kind: 'brush',
  name: 'Brush',
  description: 'Free-hand drawing',
  category: 'annotation',
  apiFunction: 'createBrushTool',
  icon,
  failure: 'Error creating Brush:',
  create: createBrushTool,
  restore: (ctx, saved) => createBrushTool(ctx, { ...saved.common, points: saved.points(), drawingMode: false }),
  // Brush mode: each stroke registers itself with the chart's drawings.
  start: (s) => {
    if (s.brushActive()) return
    const tool = createBrushTool(s.ctx, { color: '#FF6B00', lineWidth: 2, smoothing: true, register: (stroke) => s.register(stroke) })
    s.startBrush(tool, s.add(tool))
  },
})
