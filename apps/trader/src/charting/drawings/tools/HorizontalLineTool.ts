import { Minus as icon } from 'lucide-vue-next'
import { DrawingTool, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { dashOf, SYSTEM_FONT, type LineStyleName, type Painter } from '../painter'
import type { DrawingContext, DrawingTime } from '../scale'
import { defineDrawingTool, type ToolOptions } from '../definition'

export interface HorizontalLineOptions {
  price: number
  lineColor: string
  lineWidth: number
  lineStyle: LineStyleName
  showLabel: boolean
  labelText: string
}

export const HORIZONTAL_LINE_DEFAULTS: HorizontalLineOptions = {
  price: 0,
  lineColor: '#2962ff',
  lineWidth: 2,
  lineStyle: 'solid',
  showLabel: true,
  labelText: '',
}

/** The label both straight lines show while selected or hovered. */
export function lineLabel(p: Painter, text: string, x: number, y: number, color: string, align: 'left' | 'center', vAlign: 'middle' | 'top'): void {
  p.label(text, x, y, { size: 12, family: SYSTEM_FONT, color: '#ffffff', background: color, padding: 6, align, vAlign })
}

export class HorizontalLineTool extends DrawingTool<HorizontalLineOptions> {
  constructor(ctx: DrawingContext, options: Partial<HorizontalLineOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, horizontalLineTool.kind, HORIZONTAL_LINE_DEFAULTS, options)
  }

  getPrice(): number {
    return this.options.price
  }

  setPrice(price: number): void {
    this.options.price = price
    this.redraw()
    this.notifyUpdate()
  }

  setLabel(text: string): void {
    this.options.labelText = text
    this.redraw()
  }

  protected paint(p: Painter): void {
    const o = this.options
    const y = this.y(o.price)
    if (y === null) return
    const color = this.lineColor(o.lineColor)
    p.line(0, y, p.width, y, { color, width: o.lineWidth + (this.selected ? 1 : 0), dash: dashOf(o.lineStyle) })
    if (o.showLabel && (this.selected || this.hovered)) lineLabel(p, o.labelText || o.price.toFixed(4), 10, y, color, 'left', 'middle')
  }

  hitTest(_x: number, y: number): boolean {
    const ly = this.y(this.options.price)
    return ly !== null && Math.abs(ly - y) <= 8
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    return this.hitTest(x, y) ? 'line' : null
  }

  updateDrag(_time: DrawingTime, price: number): void {
    if (this.dragHandle === null) return
    this.setPrice(price)
  }

  serialize(): SerializedDrawing {
    const { price, lineColor, lineWidth, lineStyle, showLabel, labelText } = this.options
    return {
      id: this.id,
      type: horizontalLineTool.id,
      points: [{ price: Number.isFinite(price) ? price : 0, time: null }],
      style: { lineColor, lineWidth, lineStyle, showLabel, labelText },
    }
  }
}

export const createHorizontalLineTool = (ctx: DrawingContext, options: ToolOptions<typeof HorizontalLineTool> = {}) => new HorizontalLineTool(ctx, options).attach()

export const horizontalLineTool = defineDrawingTool({
  id: 'horizontalLine',
  kind: 'horizontal-line',
  name: 'Horizontal Line',
  description: 'Mark support/resistance levels',
  category: 'line',
  apiFunction: 'createHorizontalLineTool',
  icon,
  failure: 'Error creating Horizontal Line:',
  create: createHorizontalLineTool,
  restore: (ctx, saved) => createHorizontalLineTool(ctx, { ...saved.common, price: saved.point(0).price }),
  start: (s) => {
    s.add(
      createHorizontalLineTool(s.ctx, {
        price: s.lastCandle()?.c ?? 100,
        lineColor: '#8B5CF6',
        lineStyle: 'solid',
        lineWidth: 2,
        showLabel: true,
        labelText: 'Support/Resistance',
      }),
    )
  },
})
