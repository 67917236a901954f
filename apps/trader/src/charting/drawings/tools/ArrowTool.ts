import type { MouseEventParams, Time } from 'lightweight-charts'
import { ArrowUpRight as icon } from 'lucide-vue-next'
import { DrawingTool, savedPoint, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { eventPoint } from '../TwoClickPlacement'
import { normalisePoint } from '../TwoPointTool'
import { distanceToSegment, near, type Pixel } from '../geometry'
import { PREVIEW_DASH, type Painter } from '../painter'
import type { DrawingContext, DrawingPoint, DrawingTime } from '../scale'
import { defineDrawingTool, type ToolOptions } from '../definition'

export interface ArrowOptions {
  points: DrawingPoint[]
  lineColor: string
  lineWidth: number
  showArrowHead: boolean
  showCircles: boolean
  circleRadius: number
  onComplete?: (points: DrawingPoint[]) => void
}

export const ARROW_DEFAULTS: ArrowOptions = {
  points: [],
  lineColor: '#2962ff',
  lineWidth: 2,
  showArrowHead: true,
  showCircles: true,
  circleRadius: 4,
}

const HEAD_LENGTH = 12
const HEAD_ANGLE = Math.PI / 6

/** The two back corners of an arrow head whose tip is `tip`, coming from `from`. */
export function arrowHead(from: Pixel, tip: Pixel): [Pixel, Pixel] {
  const angle = Math.atan2(tip.y - from.y, tip.x - from.x)
  const corner = (a: number) => ({ x: tip.x - HEAD_LENGTH * Math.cos(a), y: tip.y - HEAD_LENGTH * Math.sin(a) })
  return [corner(angle - HEAD_ANGLE), corner(angle + HEAD_ANGLE)]
}

/** A polyline through clicked points with a head at the last one; a right-click ends placing. */
export class ArrowTool extends DrawingTool<ArrowOptions> {
  private points: DrawingPoint[]
  private drawing = false
  private pointer: DrawingPoint | null = null

  constructor(ctx: DrawingContext, options: Partial<ArrowOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, arrowTool.kind, { ...ARROW_DEFAULTS, points: [] }, options)
    this.points = (options.points ?? []).map((p) => normalisePoint(p) as DrawingPoint)
  }

  protected override startPlacing(): void {
    if (this.points.length > 0) return
    this.drawing = true
    this.ctx.chart.subscribeClick(this.onClick)
    this.ctx.chart.subscribeCrosshairMove(this.onMove)
    this.ctx.chart.chartElement().addEventListener('contextmenu', this.onContextMenu, true)
  }

  private readonly onClick = (param: MouseEventParams<Time>): void => {
    const p = eventPoint(this.ctx.series, param)
    if (p) this.addPoint(p)
  }

  private readonly onMove = (param: MouseEventParams<Time>): void => {
    const p = eventPoint(this.ctx.series, param)
    if (!p) return
    this.pointer = p
    this.redraw()
  }

  private readonly onContextMenu = (ev: MouseEvent): void => {
    // The right-click that ends the arrow does not open the chart's menu.
    ev.preventDefault()
    ev.stopPropagation()
    this.finishDrawing()
  }

  private stopListening(): void {
    this.ctx.chart.unsubscribeClick(this.onClick)
    this.ctx.chart.unsubscribeCrosshairMove(this.onMove)
    this.ctx.chart.chartElement().removeEventListener('contextmenu', this.onContextMenu, true)
  }

  finishDrawing(): void {
    if (!this.drawing) return
    this.drawing = false
    this.pointer = null
    this.stopListening()
    this.redraw()
    this.options.onComplete?.(this.getPoints())
  }

  isDrawing(): boolean {
    return this.drawing
  }

  getPoints(): DrawingPoint[] {
    return this.points.map((p) => ({ ...p }))
  }

  addPoint(point: DrawingPoint): void {
    this.points.push({ time: point.time, price: point.price })
    this.redraw()
    this.notifyUpdate(this.getPoints())
  }

  protected override dispose(): void {
    if (this.drawing) this.stopListening()
    this.drawing = false
  }

  private pixels(): Pixel[] {
    return this.points.map((p) => this.px(p)).filter((p): p is Pixel => p !== null)
  }

  protected paint(p: Painter): void {
    const o = this.options
    const pts = this.pixels()
    const color = this.lineColor(o.lineColor)
    const width = o.lineWidth + (this.selected ? 1 : 0)
    p.polyline(pts, { color, width })
    if (o.showArrowHead && pts.length >= 2) {
      const tip = pts[pts.length - 1]
      const [c1, c2] = arrowHead(pts[pts.length - 2], tip)
      p.touch(c1.x, c1.y, c2.x, c2.y)
      p.ctx.beginPath()
      p.ctx.moveTo(p.X(tip.x), p.Y(tip.y))
      p.ctx.lineTo(p.X(c1.x), p.Y(c1.y))
      p.ctx.lineTo(p.X(c2.x), p.Y(c2.y))
      p.ctx.closePath()
      p.fill({ color })
    }
    if (o.showCircles) {
      pts.forEach((pt, i) => p.circle(pt.x, pt.y, o.circleRadius, { color: i === 0 ? color : '#ffffff' }, i === 0 ? null : { color, width: 2 }))
    }
    if (this.selected) for (const pt of pts) p.handle(pt.x, pt.y, color)
    const last = pts[pts.length - 1]
    const pointer = this.drawing ? this.px(this.pointer) : null
    if (last && pointer) p.line(last.x, last.y, pointer.x, pointer.y, { color: o.lineColor, width: o.lineWidth, dash: PREVIEW_DASH, alpha: 0.5 })
  }

  hitTest(x: number, y: number): boolean {
    const pts = this.pixels()
    if (pts.some((pt) => near(pt, x, y, 8))) return true
    for (let i = 1; i < pts.length; i++) if (distanceToSegment(x, y, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y) <= 8) return true
    return false
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    const i = this.points.findIndex((pt) => near(this.px(pt), x, y, 10))
    return i < 0 ? null : i
  }

  updateDrag(time: DrawingTime, price: number): void {
    const i = this.dragHandle
    if (typeof i !== 'number' || !this.points[i]) return
    this.points[i] = { time, price }
    this.redraw()
    this.notifyUpdate(this.getPoints())
  }

  serialize(): SerializedDrawing {
    const { lineColor, lineWidth, showArrowHead, showCircles, circleRadius } = this.options
    return { id: this.id, type: arrowTool.id, points: this.points.map(savedPoint), style: { lineColor, lineWidth, showArrowHead, showCircles, circleRadius } }
  }
}

export const createArrowTool = (ctx: DrawingContext, options: ToolOptions<typeof ArrowTool> = {}) => new ArrowTool(ctx, options).attach()

export const arrowTool = defineDrawingTool({
  id: 'arrow',
  kind: 'arrow',
  name: 'Arrow',
  description: 'Connect points with arrows',
  category: 'line',
  apiFunction: 'createArrowTool',
  icon,
  failure: 'Error creating Arrow:',
  create: createArrowTool,
  restore: (ctx, saved) => createArrowTool(ctx, { ...saved.common, points: saved.points() }),
  // Placed by clicks until a right-click; another tool's start ends it, keeping two points or more.
  start: (s) => {
    const tool = createArrowTool(s.ctx, { lineColor: '#10B981', lineWidth: 2, showArrowHead: true, showCircles: true, circleRadius: 4, interactive: true })
    const key = s.add(tool)
    s.setPending({
      cancel: () => {
        if (!tool.isDrawing()) return
        if (tool.getPoints().length < 2) s.remove(key)
        else tool.finishDrawing()
      },
    })
  },
})
