import { Slash as icon } from 'lucide-vue-next'
import type { DragHandle, SerializedDrawing } from '../DrawingTool'
import { TwoPointTool, type TwoPointToolOptions } from '../TwoPointTool'
import { distanceToSegment } from '../geometry'
import { dashOf, type LineStyleName, type Painter } from '../painter'
import type { DrawingContext, DrawingTime } from '../scale'
import { byClicks, defineDrawingTool, type ToolOptions } from '../definition'

export interface TrendLineOptions {
  lineColor: string
  lineWidth: number
  lineStyle: LineStyleName
  extendLeft: boolean
  extendRight: boolean
}

export const TREND_LINE_DEFAULTS: TrendLineOptions = {
  lineColor: '#2962ff',
  lineWidth: 2,
  lineStyle: 'solid',
  extendLeft: false,
  extendRight: false,
}

export class TrendLineTool extends TwoPointTool<TrendLineOptions> {
  constructor(ctx: DrawingContext, options: TwoPointToolOptions<TrendLineOptions> = {}) {
    super(ctx, trendLineTool.kind, TREND_LINE_DEFAULTS, options)
  }

  protected paint(p: Painter): void {
    const o = this.options
    if (!this.isComplete()) {
      this.paintPreview(p, o.lineColor)
      return
    }
    const placed = this.placedPixels()
    if (!placed) return
    const [a, b] = placed
    let [x1, y1, x2, y2] = [a.x, a.y, b.x, b.y]
    const slope = b.x !== a.x ? (b.y - a.y) / (b.x - a.x) : null
    if (slope !== null) {
      const [left, right] = a.x <= b.x ? [a, b] : [b, a]
      if (o.extendLeft) [x1, y1] = [0, left.y - slope * left.x]
      else [x1, y1] = [left.x, left.y]
      if (o.extendRight) [x2, y2] = [p.width, right.y + slope * (p.width - right.x)]
      else [x2, y2] = [right.x, right.y]
    }
    const color = this.lineColor(o.lineColor)
    p.line(x1, y1, x2, y2, { color, width: o.lineWidth + (this.selected ? 1 : 0), dash: dashOf(o.lineStyle) })
    if (this.selected) {
      p.handle(a.x, a.y, color)
      p.handle(b.x, b.y, color)
    }
  }

  hitTest(x: number, y: number): boolean {
    const placed = this.placedPixels()
    return !!placed && distanceToSegment(x, y, placed[0].x, placed[0].y, placed[1].x, placed[1].y) <= 8
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    const point = this.pointHandleAt(x, y)
    if (point) return point
    const placed = this.placedPixels()
    return placed && distanceToSegment(x, y, placed[0].x, placed[0].y, placed[1].x, placed[1].y) <= 10 ? 'line' : null
  }

  protected override dragOther(handle: DragHandle, time: DrawingTime, price: number): boolean {
    if (handle !== 'line') return false
    this.moveBothTo(time, price)
    return true
  }

  serialize(): SerializedDrawing {
    const { lineColor, lineWidth, lineStyle, extendLeft, extendRight } = this.options
    return { id: this.id, type: trendLineTool.id, points: this.savedPoints(), style: { lineColor, lineWidth, lineStyle, extendLeft, extendRight } }
  }
}

export const createTrendLineTool = (ctx: DrawingContext, options: ToolOptions<typeof TrendLineTool> = {}) => new TrendLineTool(ctx, options).attach()

export const trendLineTool = defineDrawingTool({
  id: 'trendLine',
  kind: 'trend-line',
  name: 'Trend Line',
  description: 'Draw trend lines',
  category: 'line',
  apiFunction: 'createTrendLineTool',
  icon,
  failure: 'Error creating Trend Line:',
  create: createTrendLineTool,
  restore: (ctx, saved) => createTrendLineTool(ctx, { ...saved.common, point1: saved.point(0), point2: saved.point(1) }),
  start: byClicks((s) =>
    createTrendLineTool(s.ctx, { lineColor: '#3B82F6', lineStyle: 'solid', lineWidth: 2, extendRight: false, extendLeft: false, interactive: true }),
  ),
})
