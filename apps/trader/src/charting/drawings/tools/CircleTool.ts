import type { PrimitivePaneViewZOrder } from 'lightweight-charts'
import { Circle as icon } from 'lucide-vue-next'
import { DrawingTool, savedPoint, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { hasTime, normalisePoint } from '../TwoPointTool'
import { nearBox, type Pixel } from '../geometry'
import { dashOf, SELECTION_COLOR, SYSTEM_FONT, type Painter } from '../painter'
import type { ShapeStyle } from './RectangleTool'
import type { DrawingContext, DrawingPoint, DrawingTime } from '../scale'
import { byClicks, defineDrawingTool, type ToolOptions } from '../definition'

export interface CircleOptions extends ShapeStyle {
  center?: DrawingPoint | null
  /** Horizontal radius in layout pixels. */
  radiusTime: number
  /** Vertical radius in layout pixels. */
  radiusPrice: number
}

export const CIRCLE_DEFAULTS: CircleOptions = {
  fillColor: '#2962ff',
  fillOpacity: 0.1,
  borderColor: '#2962ff',
  borderWidth: 2,
  borderStyle: 'solid',
  showLabel: false,
  labelText: '',
  radiusTime: 0,
  radiusPrice: 0,
}

/** An ellipse around a centre with radii in screen pixels, so it keeps its size when zooming. */
export class CircleTool extends DrawingTool<CircleOptions> {
  private center: DrawingPoint | null

  constructor(ctx: DrawingContext, options: Partial<CircleOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, circleTool.kind, CIRCLE_DEFAULTS, options)
    this.center = normalisePoint(options.center)
  }

  protected override layer(): PrimitivePaneViewZOrder {
    return 'bottom'
  }

  isComplete(): boolean {
    return hasTime(this.center)
  }

  getCenter(): DrawingPoint | null {
    return this.center && { ...this.center }
  }

  getRadii(): { radiusTime: number; radiusPrice: number } {
    return { radiusTime: this.options.radiusTime, radiusPrice: this.options.radiusPrice }
  }

  protected override startPlacing(): void {
    if (this.center) return
    this.placeByTwoClicks(
      (p) => {
        this.center = p
      },
      (p) => this.setRadiiTo(p.time, p.price),
    )
  }

  private setRadiiTo(time: DrawingTime | null, price: number): void {
    const c = this.px(this.center)
    const q = this.px({ time, price })
    if (!c || !q) return
    this.options.radiusTime = Math.abs(q.x - c.x)
    this.options.radiusPrice = Math.abs(q.y - c.y)
    this.redraw()
    this.notifyUpdate()
  }

  protected paint(p: Painter): void {
    const c = this.px(this.center)
    if (!c) return
    const o = this.options
    let rx = o.radiusTime
    let ry = o.radiusPrice
    let opacity = o.fillOpacity
    if (this.isPlacing()) {
      const q = this.px(this.preview)
      if (!q) return
      rx = Math.abs(q.x - c.x)
      ry = Math.abs(q.y - c.y)
      opacity = 0.05
    }
    const fill = this.selected ? SELECTION_COLOR : o.fillColor
    const border = this.selected ? SELECTION_COLOR : o.borderColor
    p.ellipse(c.x, c.y, rx, ry, opacity > 0 ? { color: fill, alpha: opacity } : null, {
      color: border,
      width: o.borderWidth + (this.selected ? 1 : 0),
      dash: dashOf(o.borderStyle),
    })
    if (this.selected) {
      p.circle(c.x, c.y, 4, { color: border })
      for (const h of this.edgeHandles(c)) p.square(h.x, h.y, border)
    }
    if (o.showLabel && o.labelText) {
      p.label(o.labelText, c.x, c.y, { size: 12, family: SYSTEM_FONT, color: '#ffffff', background: border, padding: 6, align: 'center' })
    }
  }

  private edgeHandles(c: Pixel): Pixel[] {
    const { radiusTime: rx, radiusPrice: ry } = this.options
    return [
      { x: c.x, y: c.y - ry },
      { x: c.x + rx, y: c.y },
      { x: c.x, y: c.y + ry },
      { x: c.x - rx, y: c.y },
    ]
  }

  hitTest(x: number, y: number): boolean {
    if (this.isPlacing()) return false
    const c = this.px(this.center)
    const { radiusTime: rx, radiusPrice: ry } = this.options
    if (!c || rx <= 0 || ry <= 0) return false
    return ((x - c.x) / rx) ** 2 + ((y - c.y) / ry) ** 2 <= 1
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    if (this.isPlacing()) return null
    const c = this.px(this.center)
    if (!c) return null
    if (nearBox(c, x, y, 10)) return 'center'
    if (this.edgeHandles(c).some((h) => nearBox(h, x, y, 10))) return 'edge'
    return null
  }

  updateDrag(time: DrawingTime, price: number): void {
    if (this.dragHandle === 'center') {
      this.center = { time, price }
      this.redraw()
      this.notifyUpdate()
    } else if (this.dragHandle === 'edge') {
      this.setRadiiTo(time, price)
    }
  }

  serialize(): SerializedDrawing {
    const { fillColor, fillOpacity, borderColor, borderWidth, borderStyle, showLabel, labelText, radiusTime, radiusPrice } = this.options
    return {
      id: this.id,
      type: circleTool.id,
      points: [savedPoint(this.center)],
      style: { fillColor, fillOpacity, borderColor, borderWidth, borderStyle, showLabel, labelText },
      extra: { radiusTime, radiusPrice },
    }
  }
}

export const createCircleTool = (ctx: DrawingContext, options: ToolOptions<typeof CircleTool> = {}) => new CircleTool(ctx, options).attach()

export const circleTool = defineDrawingTool({
  id: 'circle',
  kind: 'circle',
  name: 'Circle',
  description: 'Draw circles/ellipses',
  category: 'shape',
  apiFunction: 'createCircleTool',
  icon,
  failure: 'Error creating Circle:',
  create: createCircleTool,
  restore: (ctx, saved) =>
    createCircleTool(ctx, {
      ...saved.common,
      center: saved.point(0),
      radiusTime: saved.number('radiusTime') ?? 0,
      radiusPrice: saved.number('radiusPrice') ?? 0,
    }),
  start: byClicks((s) =>
    createCircleTool(s.ctx, { fillColor: '#8B5CF6', fillOpacity: 0.1, borderColor: '#8B5CF6', borderWidth: 2, borderStyle: 'solid', interactive: true }),
  ),
})
