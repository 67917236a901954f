import { SeparatorVertical as icon } from 'lucide-vue-next'
import { DrawingTool, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { dashOf, type LineStyleName, type Painter } from '../painter'
import type { DrawingContext, DrawingTime } from '../scale'
import { lineLabel } from './HorizontalLineTool'
import { defineDrawingTool, type ToolOptions } from '../definition'

export interface VerticalLineOptions {
  time: DrawingTime | null
  lineColor: string
  lineWidth: number
  lineStyle: LineStyleName
  showLabel: boolean
  labelText: string
}

export const VERTICAL_LINE_DEFAULTS: VerticalLineOptions = {
  time: null,
  lineColor: '#787b86',
  lineWidth: 1,
  lineStyle: 'dashed',
  showLabel: true,
  labelText: '',
}

export class VerticalLineTool extends DrawingTool<VerticalLineOptions> {
  constructor(ctx: DrawingContext, options: Partial<VerticalLineOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, verticalLineTool.kind, VERTICAL_LINE_DEFAULTS, options)
  }

  getTime(): DrawingTime | null {
    return this.options.time
  }

  setTime(time: DrawingTime | null): void {
    this.options.time = time
    this.redraw()
    this.notifyUpdate()
  }

  setLabel(text: string): void {
    this.options.labelText = text
    this.redraw()
  }

  protected paint(p: Painter): void {
    const o = this.options
    const x = this.x(o.time)
    if (x === null) return
    const color = this.lineColor(o.lineColor)
    p.line(x, 0, x, p.height, { color, width: o.lineWidth + (this.selected ? 1 : 0), dash: dashOf(o.lineStyle) })
    if (o.showLabel && o.labelText && (this.selected || this.hovered)) lineLabel(p, o.labelText, x, 10, color, 'center', 'top')
  }

  hitTest(x: number): boolean {
    const lx = this.x(this.options.time)
    return lx !== null && Math.abs(lx - x) <= 8
  }

  hitTestEndpoint(x: number): DragHandle | null {
    return this.hitTest(x) ? 'line' : null
  }

  updateDrag(time: DrawingTime): void {
    if (this.dragHandle === null) return
    this.setTime(time)
  }

  serialize(): SerializedDrawing {
    const { time, lineColor, lineWidth, lineStyle, showLabel, labelText } = this.options
    return { id: this.id, type: verticalLineTool.id, points: [{ price: 0, time: time ?? null }], style: { lineColor, lineWidth, lineStyle, showLabel, labelText } }
  }
}

export const createVerticalLineTool = (ctx: DrawingContext, options: ToolOptions<typeof VerticalLineTool> = {}) => new VerticalLineTool(ctx, options).attach()

export const verticalLineTool = defineDrawingTool({
  id: 'verticalLine',
  kind: 'vertical-line',
  name: 'Vertical Line',
  description: 'Mark time events',
  category: 'line',
  apiFunction: 'createVerticalLineTool',
  icon,
  failure: 'Error creating Vertical Line:',
  create: createVerticalLineTool,
  restore: (ctx, saved) => createVerticalLineTool(ctx, { ...saved.common, time: saved.point(0).time }),
  start: (s) =>
    s.nextClick((param) => {
      if (param.time === undefined) return false
      try {
        s.add(createVerticalLineTool(s.ctx, { time: param.time, lineColor: '#F59E0B', lineStyle: 'dashed', lineWidth: 1, showLabel: true, labelText: 'Event' }))
      } catch (error) {
        s.failed(error)
      }
      return true
    }),
})
