import { Fan as icon } from 'lucide-vue-next'
import type { DragHandle, SerializedDrawing } from '../DrawingTool'
import { TwoPointTool, type TwoPointToolOptions } from '../TwoPointTool'
import { distanceToSegment, type Pixel } from '../geometry'
import { SELECTION_COLOR, SYSTEM_FONT, type Painter } from '../painter'
import type { DrawingContext } from '../scale'
import { copyLevels, FAN_LEVELS, type FibLevel } from './fibonacciLevels'
import { byClicks, defineDrawingTool, type ToolOptions } from '../definition'
import { readLevels } from './fibonacciLevels'

export interface FibonacciFanOptions {
  levels: FibLevel[]
  lineWidth: number
  showLabels: boolean
  extendLines: boolean
}

export const FIBONACCI_FAN_DEFAULTS: FibonacciFanOptions = {
  levels: copyLevels(FAN_LEVELS),
  lineWidth: 1,
  showLabels: true,
  extendLines: true,
}

/** The screen point each fan line runs through: x of point 2, y a level of the way to it. */
export function fanPoint(a: Pixel, b: Pixel, level: number): Pixel {
  return { x: b.x, y: a.y + (b.y - a.y) * level }
}

export class FibonacciFanTool extends TwoPointTool<FibonacciFanOptions> {
  constructor(ctx: DrawingContext, options: TwoPointToolOptions<FibonacciFanOptions> = {}) {
    super(ctx, fibFanTool.kind, { ...FIBONACCI_FAN_DEFAULTS, levels: copyLevels(FAN_LEVELS) }, options)
  }

  protected paint(p: Painter): void {
    const [a, b] = this.pixels()
    if (!a || !b) return
    const o = this.options
    const placing = !this.isComplete()
    const width = o.lineWidth + (this.selected ? 1 : 0)
    p.line(a.x, a.y, b.x, b.y, { color: this.lineColor('#2962FF'), width })
    for (const level of o.levels) {
      const q = fanPoint(a, b, level.level)
      let end = q
      if (o.extendLines && q.x !== a.x) {
        const t = (p.width * 2 - a.x) / (q.x - a.x)
        if (t > 1) end = { x: a.x + (q.x - a.x) * t, y: a.y + (q.y - a.y) * t }
      }
      const color = this.selected ? SELECTION_COLOR : level.color
      p.line(a.x, a.y, end.x, end.y, { color, width })
      if (o.showLabels && !placing) {
        p.label(level.label, q.x + 4, q.y - 4, { size: 11, family: SYSTEM_FONT, color: '#ffffff', background: color, padding: 3, vAlign: 'bottom' })
      }
    }
    if (this.selected) {
      p.handle(a.x, a.y, SELECTION_COLOR)
      p.handle(b.x, b.y, SELECTION_COLOR)
    }
  }

  hitTest(x: number, y: number): boolean {
    const placed = this.placedPixels()
    if (!placed) return false
    const [a, b] = placed
    if (distanceToSegment(x, y, a.x, a.y, b.x, b.y) <= 8) return true
    return this.options.levels.some((l) => {
      const q = fanPoint(a, b, l.level)
      return distanceToSegment(x, y, a.x, a.y, q.x, q.y) <= 8
    })
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    return this.pointHandleAt(x, y, 10, true)
  }

  serialize(): SerializedDrawing {
    const { lineWidth, showLabels, extendLines, levels } = this.options
    return { id: this.id, type: fibFanTool.id, points: this.savedPoints(), style: { lineWidth, showLabels, extendLines }, extra: { levels: copyLevels(levels) } }
  }
}

export const createFibonacciFanTool = (ctx: DrawingContext, options: ToolOptions<typeof FibonacciFanTool> = {}) => new FibonacciFanTool(ctx, options).attach()

export const fibFanTool = defineDrawingTool({
  id: 'fibFan',
  kind: 'fibonacci-fan',
  name: 'Fib Fan',
  description: 'Fibonacci fan lines',
  category: 'fibonacci',
  apiFunction: 'createFibonacciFanTool',
  icon,
  failure: 'Error creating Fibonacci Fan:',
  create: createFibonacciFanTool,
  restore: (ctx, saved) =>
    createFibonacciFanTool(ctx, { ...saved.common, point1: saved.point(0), point2: saved.point(1), levels: readLevels(saved.extra.levels) }),
  start: byClicks((s) => createFibonacciFanTool(s.ctx, { showLabels: true, extendLines: true, interactive: true })),
})
