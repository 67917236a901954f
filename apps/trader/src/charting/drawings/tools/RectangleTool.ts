import type { PrimitivePaneViewZOrder } from 'lightweight-charts'
import { Square as icon } from 'lucide-vue-next'
import type { DragHandle, SerializedDrawing } from '../DrawingTool'
import { TwoPointTool, type TwoPointToolOptions } from '../TwoPointTool'
import { nearBox, type Pixel } from '../geometry'
import { dashOf, SELECTION_COLOR, SYSTEM_FONT, type LineStyleName, type Painter } from '../painter'
import type { DrawingContext, DrawingTime } from '../scale'
import { byClicks, defineDrawingTool, type ToolOptions } from '../definition'

export type LabelPosition = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right' | 'center'

/** Fill, border and label of the filled shapes. */
export interface ShapeStyle {
  fillColor: string
  fillOpacity: number
  borderColor: string
  borderWidth: number
  borderStyle: LineStyleName
  showLabel: boolean
  labelText: string
}

export interface RectangleOptions extends ShapeStyle {
  labelPosition: LabelPosition
}

export const RECTANGLE_DEFAULTS: RectangleOptions = {
  fillColor: '#2962ff',
  fillOpacity: 0.2,
  borderColor: '#2962ff',
  borderWidth: 2,
  borderStyle: 'solid',
  showLabel: true,
  labelText: '',
  labelPosition: 'top-left',
}

/** Screen corners by name: 1 top left, 2 top right, 3 bottom left, 4 bottom right. */
const CORNERS = { corner1: [false, false], corner2: [true, false], corner3: [false, true], corner4: [true, true] } as const
type CornerName = keyof typeof CORNERS

export class RectangleTool extends TwoPointTool<RectangleOptions> {
  /** While a screen corner is dragged: which stored point gives its time and which its price. */
  private cornerSources: { time: 1 | 2; price: 1 | 2 } | null = null

  constructor(ctx: DrawingContext, options: TwoPointToolOptions<RectangleOptions> = {}) {
    super(ctx, rectangleTool.kind, RECTANGLE_DEFAULTS, options)
  }

  protected override layer(): PrimitivePaneViewZOrder {
    return 'bottom'
  }

  private box(a: Pixel, b: Pixel) {
    return { left: Math.min(a.x, b.x), right: Math.max(a.x, b.x), top: Math.min(a.y, b.y), bottom: Math.max(a.y, b.y) }
  }

  protected paint(p: Painter): void {
    const [a, b] = this.pixels()
    if (!a || !b) return
    const o = this.options
    const placing = !this.isComplete()
    const { left, right, top, bottom } = this.box(a, b)
    const fill = this.selected ? SELECTION_COLOR : o.fillColor
    const border = this.selected ? SELECTION_COLOR : o.borderColor
    const opacity = placing ? 0.1 : o.fillOpacity
    p.rect(left, top, right - left, bottom - top, opacity > 0 ? { color: fill, alpha: opacity } : null, {
      color: border,
      width: o.borderWidth + (this.selected ? 1 : 0),
      dash: dashOf(o.borderStyle),
    })
    if (this.selected) for (const [x, y] of [[left, top], [right, top], [left, bottom], [right, bottom]]) p.square(x, y, border)
    if (o.showLabel && o.labelText && !placing) {
      const spec = { size: 12, family: SYSTEM_FONT, color: '#ffffff', background: border, padding: 6 }
      const pos = o.labelPosition
      if (pos === 'center') p.label(o.labelText, (left + right) / 2, (top + bottom) / 2, { ...spec, align: 'center' })
      else {
        const onRight = pos === 'top-right' || pos === 'bottom-right'
        const onBottom = pos === 'bottom-left' || pos === 'bottom-right'
        p.label(o.labelText, onRight ? right : left, onBottom ? bottom : top, { ...spec, align: onRight ? 'right' : 'left', vAlign: onBottom ? 'bottom' : 'top' })
      }
    }
  }

  hitTest(x: number, y: number): boolean {
    const placed = this.placedPixels()
    if (!placed) return false
    const { left, right, top, bottom } = this.box(...placed)
    return x >= left && x <= right && y >= top && y <= bottom
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    const placed = this.placedPixels()
    if (!placed) return null
    const { left, right, top, bottom } = this.box(...placed)
    for (const [name, [isRight, isBottom]] of Object.entries(CORNERS)) {
      if (nearBox({ x: isRight ? right : left, y: isBottom ? bottom : top }, x, y, 10)) return name
    }
    return this.hitTest(x, y) ? 'body' : null
  }

  override startDrag(handle: DragHandle): void {
    super.startDrag(handle)
    this.cornerSources = null
    const placed = this.placedPixels()
    if (!placed || !(handle in CORNERS)) return
    const [a, b] = placed
    const [isRight, isBottom] = CORNERS[handle as CornerName]
    // The stored point whose x (y) forms that side of the box on screen.
    const time: 1 | 2 = (a.x >= b.x) === isRight ? 1 : 2
    const price: 1 | 2 = (a.y >= b.y) === isBottom ? 1 : 2
    this.cornerSources = { time, price }
  }

  override stopDrag(): void {
    super.stopDrag()
    this.cornerSources = null
  }

  protected override dragOther(handle: DragHandle, time: DrawingTime, price: number): boolean {
    if (handle === 'body') {
      this.moveBothTo(time, price)
      return true
    }
    const src = this.cornerSources
    if (!src || !this.point1 || !this.point2) return false
    const points = { 1: this.point1, 2: this.point2 }
    points[src.time] = { ...points[src.time], time }
    points[src.price] = { ...points[src.price], price }
    this.point1 = points[1]
    this.point2 = points[2]
    return true
  }

  serialize(): SerializedDrawing {
    const { fillColor, fillOpacity, borderColor, borderWidth, borderStyle, showLabel, labelText, labelPosition } = this.options
    return {
      id: this.id,
      type: rectangleTool.id,
      points: this.savedPoints(),
      style: { fillColor, fillOpacity, borderColor, borderWidth, borderStyle, showLabel, labelText, labelPosition },
    }
  }
}

export const createRectangleTool = (ctx: DrawingContext, options: ToolOptions<typeof RectangleTool> = {}) => new RectangleTool(ctx, options).attach()

export const rectangleTool = defineDrawingTool({
  id: 'rectangle',
  kind: 'rectangle',
  name: 'Rectangle',
  description: 'Draw rectangles for zones',
  category: 'shape',
  apiFunction: 'createRectangleTool',
  icon,
  failure: 'Error creating Rectangle:',
  create: createRectangleTool,
  restore: (ctx, saved) => createRectangleTool(ctx, { ...saved.common, point1: saved.point(0), point2: saved.point(1) }),
  start: byClicks((s) =>
    createRectangleTool(s.ctx, {
      fillColor: '#2962FF',
      fillOpacity: 0.2,
      borderColor: '#2962FF',
      borderWidth: 2,
      borderStyle: 'solid',
      showLabel: true,
      labelText: 'Zone',
      labelPosition: 'top-left',
      interactive: true,
    }),
  ),
})
