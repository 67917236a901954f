import { FoldVertical as icon } from 'lucide-vue-next'
import { DrawingTool, savedPoint, type BaseToolOptions, type CommonToolOptions, type DragHandle, type SerializedDrawing } from '../DrawingTool'
import { hasTime, normalisePoint } from '../TwoPointTool'
import { near } from '../geometry'
import { PREVIEW_DASH, SELECTION_COLOR, type Painter } from '../painter'
import type { DrawingContext, DrawingPoint, DrawingTime } from '../scale'
import { copyLevels, EXTENSION_LEVELS, type FibLevel } from './fibonacciLevels'
import { defineDrawingTool, type ToolOptions } from '../definition'
import { eventPoint } from '../TwoClickPlacement'
import { readLevels } from './fibonacciLevels'

export interface FibonacciExtensionOptions {
  levels: FibLevel[]
  lineColor: string
  lineWidth: number
  showLabels: boolean
  extendLines: boolean
  point1?: DrawingPoint | null
  point2?: DrawingPoint | null
  point3?: DrawingPoint | null
}

export const FIBONACCI_EXTENSION_DEFAULTS: FibonacciExtensionOptions = {
  levels: copyLevels(EXTENSION_LEVELS),
  lineColor: '#787B86',
  lineWidth: 1,
  showLabels: true,
  extendLines: true,
}

export interface ExtensionLevel extends FibLevel {
  price: number
}

/** Extension prices: C's price plus the A-B move times each level. */
export function extensionLevels(a: number, b: number, c: number, levels: readonly FibLevel[]): ExtensionLevel[] {
  return levels.map((l) => ({ ...l, price: c + (b - a) * l.level }))
}

const HANDLE_NAMES = ['point1', 'point2', 'point3'] as const

/** Three points A, B and C; the levels project the A-B move from C. */
export class FibonacciExtensionTool extends DrawingTool<FibonacciExtensionOptions> {
  private points: [DrawingPoint | null, DrawingPoint | null, DrawingPoint | null]

  constructor(ctx: DrawingContext, options: Partial<FibonacciExtensionOptions> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    super(ctx, fibExtensionTool.kind, { ...FIBONACCI_EXTENSION_DEFAULTS, levels: copyLevels(EXTENSION_LEVELS) }, options)
    this.points = [normalisePoint(options.point1), normalisePoint(options.point2), normalisePoint(options.point3)]
  }

  private setPoint(i: 0 | 1 | 2, time: DrawingTime, price: number): void {
    this.points[i] = { time, price }
    this.redraw()
    this.notifyUpdate(this.isComplete() ? this.getExtensionLevels() : undefined)
  }

  setPoint1(time: DrawingTime, price: number): void {
    this.setPoint(0, time, price)
  }

  setPoint2(time: DrawingTime, price: number): void {
    this.setPoint(1, time, price)
  }

  setPoint3(time: DrawingTime, price: number): void {
    this.setPoint(2, time, price)
  }

  getPoint1(): DrawingPoint | null {
    return this.points[0] && { ...this.points[0] }
  }

  getPoint2(): DrawingPoint | null {
    return this.points[1] && { ...this.points[1] }
  }

  getPoint3(): DrawingPoint | null {
    return this.points[2] && { ...this.points[2] }
  }

  getLevels(): FibLevel[] {
    return copyLevels(this.options.levels)
  }

  getOptions(): FibonacciExtensionOptions {
    return { ...this.options, levels: this.getLevels() }
  }

  isComplete(): boolean {
    return this.points.every(hasTime)
  }

  getExtensionLevels(): ExtensionLevel[] {
    const [a, b, c] = this.points
    if (!this.isComplete() || !a || !b || !c) return []
    return extensionLevels(a.price, b.price, c.price, this.options.levels)
  }

  private pixels() {
    return this.points.map((p) => this.px(p))
  }

  protected paint(p: Painter): void {
    if (!this.isComplete()) return
    const [a, b, c] = this.pixels()
    if (!a || !b || !c) return
    const o = this.options
    const width = o.lineWidth * (this.selected ? 1.5 : 1)
    p.line(a.x, a.y, b.x, b.y, { color: o.lineColor, width, dash: PREVIEW_DASH })
    p.line(b.x, b.y, c.x, c.y, { color: o.lineColor, width, dash: PREVIEW_DASH })
    const start = o.extendLines ? 0 : c.x
    for (const level of this.getExtensionLevels()) {
      const y = this.y(level.price)
      if (y === null) continue
      p.line(start, y, p.width, y, { color: level.color, width })
      if (o.showLabels) {
        p.text(`${level.label} (${level.price.toFixed(5)})`, Math.max(c.x, 10) + 5, y - 4, { size: 12, family: 'Arial', color: level.color })
      }
    }
    const dotColor = this.selected ? SELECTION_COLOR : '#2962FF'
    const r = this.selected ? 6 : 4
    ;[a, b, c].forEach((pt, i) => {
      p.circle(pt.x, pt.y, r, { color: dotColor })
      p.circle(pt.x, pt.y, r / 2, { color: '#ffffff' })
      if (this.selected) p.text('ABC'[i], pt.x, pt.y - r - 3, { size: 10, family: 'Arial', weight: 'bold', color: dotColor, align: 'center' })
    })
  }

  hitTest(x: number, y: number): boolean {
    if (!this.isComplete()) return false
    const pixels = this.pixels()
    if (pixels.some((pt) => near(pt, x, y, 10))) return true
    const c = pixels[2]
    if (!c || (!this.options.extendLines && x < c.x)) return false
    return this.getExtensionLevels().some((l) => {
      const ly = this.y(l.price)
      return ly !== null && Math.abs(ly - y) <= 10
    })
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    if (!this.isComplete()) return null
    const i = this.pixels().findIndex((pt) => near(pt, x, y, 20))
    return i < 0 ? null : HANDLE_NAMES[i]
  }

  updateDrag(time: DrawingTime, price: number): void {
    const i = HANDLE_NAMES.indexOf(this.dragHandle as (typeof HANDLE_NAMES)[number])
    if (i >= 0) this.setPoint(i as 0 | 1 | 2, time, price)
  }

  serialize(): SerializedDrawing {
    const { lineColor, lineWidth, showLabels, extendLines } = this.options
    return {
      id: this.id,
      type: fibExtensionTool.id,
      points: this.points.map(savedPoint),
      style: { lineColor, lineWidth, showLabels, extendLines },
      extra: { levels: this.getLevels() },
    }
  }
}

export const createFibonacciExtensionTool = (ctx: DrawingContext, options: ToolOptions<typeof FibonacciExtensionTool> = {}) =>
  new FibonacciExtensionTool(ctx, options).attach()

export const fibExtensionTool = defineDrawingTool({
  id: 'fibExtension',
  kind: 'fibonacci-extension',
  name: 'Fib Extension',
  description: 'Fibonacci extension levels',
  category: 'fibonacci',
  apiFunction: 'createFibonacciExtensionTool',
  icon,
  failure: 'Error creating Fibonacci Extension:',
  create: createFibonacciExtensionTool,
  restore: (ctx, saved) => {
    const [a, b, c] = [0, 1, 2].map((k) => saved.point(k))
    return createFibonacciExtensionTool(ctx, {
      ...saved.common,
      point1: a.time !== null ? a : null,
      point2: b.time !== null ? b : null,
      point3: c.time !== null ? c : null,
      levels: readLevels(saved.extra.levels),
    })
  },
  // Three clicks set A, B and C; the drawing is listed once C is set.
  start: (s) => {
    let clicks = 0
    let tool: FibonacciExtensionTool | null = null
    const fail = (error: unknown) => {
      s.failed(error)
      clicks = 0
    }
    try {
      const made = createFibonacciExtensionTool(s.ctx, { showLabels: true, extendLines: true })
      tool = made
      s.nextClick(
        (param) => {
          const p = eventPoint(s.ctx.series, param)
          if (!p || p.time === null) return false
          try {
            clicks += 1
            if (clicks === 1) made.setPoint1(p.time, p.price)
            else if (clicks === 2) made.setPoint2(p.time, p.price)
            else {
              made.setPoint3(p.time, p.price)
              s.add(made)
              return true
            }
          } catch (error) {
            fail(error)
          }
          return false
        },
        () => {
          // Not finished: the unregistered tool goes too.
          if (!made.isComplete()) made.remove()
        },
      )
    } catch (error) {
      tool?.remove()
      fail(error)
    }
  },
})
