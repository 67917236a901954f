import { Rows3 as icon } from 'lucide-vue-next'
import type { DragHandle, SerializedDrawing } from '../DrawingTool'
import { TwoPointTool, hasTime, type TwoPointToolOptions } from '../TwoPointTool'
import { PREVIEW_DASH, SELECTION_COLOR, type Painter } from '../painter'
import type { DrawingContext, DrawingPoint, DrawingTime } from '../scale'
import { EXTENDED_FIB_RATIOS, RETRACEMENT_LEVEL_COLORS, STANDARD_FIB_RATIOS, type FibRatio } from './fibonacciLevels'
import { byClicks, defineDrawingTool, type ToolOptions } from '../definition'
import { isColorMap } from '../saved'

export interface FibonacciOptions {
  lineColor: string
  lineWidth: number
  showLabels: boolean
  labelPosition: 'left' | 'right'
  useExtended: boolean
  levelColors: Record<string, string>
}

export const FIBONACCI_DEFAULTS: FibonacciOptions = {
  lineColor: '#787b86',
  lineWidth: 1,
  showLabels: true,
  labelPosition: 'right',
  useExtended: false,
  levelColors: { ...RETRACEMENT_LEVEL_COLORS },
}

export interface RetracementLevel {
  ratio: number
  price: number
  label: string
}

export interface RetracementMetrics {
  point1: DrawingPoint
  point2: DrawingPoint
  priceRange: number
  priceRangePercent: number
  levels: RetracementLevel[]
  isUptrend: boolean
}

/** Retracement prices: ratio 0 sits on the second point, ratio 1 on the first. */
export function retracementLevels(price1: number, price2: number, ratios: readonly FibRatio[]): RetracementLevel[] {
  const range = Math.abs(price2 - price1)
  const up = price2 > price1
  return ratios.map(({ ratio, label }) => ({ ratio, label, price: up ? price2 - range * ratio : price2 + range * ratio }))
}

export class FibonacciTool extends TwoPointTool<FibonacciOptions> {
  private metrics: RetracementMetrics | null = null

  constructor(ctx: DrawingContext, options: TwoPointToolOptions<FibonacciOptions> = {}) {
    super(ctx, fibRetracementTool.kind, FIBONACCI_DEFAULTS, options)
    this.computeMetrics()
  }

  private ratios(): readonly FibRatio[] {
    return this.options.useExtended ? EXTENDED_FIB_RATIOS : STANDARD_FIB_RATIOS
  }

  private computeMetrics(): void {
    const a = this.point1
    const b = this.point2
    if (!hasTime(a) || !hasTime(b) || !a.price || !b.price) {
      this.metrics = null
      return
    }
    const range = Math.abs(b.price - a.price)
    this.metrics = {
      point1: { ...a },
      point2: { ...b },
      priceRange: range,
      priceRangePercent: (range / a.price) * 100,
      levels: retracementLevels(a.price, b.price, this.ratios()),
      isUptrend: b.price > a.price,
    }
  }

  protected override updatePayload(): unknown {
    this.computeMetrics()
    return this.metrics
  }

  getMetrics(): RetracementMetrics | null {
    return this.metrics
  }

  getLevels(): RetracementLevel[] {
    return this.metrics ? this.metrics.levels.map((l) => ({ ...l })) : []
  }

  useExtendedLevels(on: boolean): void {
    this.options.useExtended = on
    this.changed()
  }

  destroy(): void {
    this.remove()
  }

  private levelColor(ratio: number): string {
    return this.options.levelColors[String(ratio)] ?? this.options.lineColor
  }

  protected paint(p: Painter): void {
    const o = this.options
    if (!this.isComplete()) {
      this.paintPlacing(p)
      return
    }
    const placed = this.placedPixels()
    if (!placed || !this.metrics) return
    const [a, b] = placed
    const left = Math.min(a.x, b.x)
    const right = Math.max(a.x, b.x)
    for (const level of this.metrics.levels) {
      const y = this.y(level.price)
      if (y === null) continue
      const color = this.selected ? SELECTION_COLOR : this.levelColor(level.ratio)
      p.line(left, y, right, y, { color, width: this.selected ? 2 : o.lineWidth })
      if (o.showLabels) this.paintLabel(p, level, o.labelPosition === 'left' ? left : right, y, color, 'rgba(255, 255, 255, 0.9)')
    }
    if (this.selected) {
      p.handle(a.x, a.y, SELECTION_COLOR)
      p.handle(b.x, b.y, SELECTION_COLOR)
    }
  }

  private paintLabel(p: Painter, level: RetracementLevel, x: number, y: number, color: string, background: string): void {
    const text = `${level.label} ${level.price.toFixed(5)}`
    const right = this.options.labelPosition !== 'left'
    p.label(text, right ? x + 4 : x - 4, y, { size: 11, family: 'sans-serif', color, background, padding: 3, align: right ? 'left' : 'right' })
  }

  private paintPlacing(p: Painter): void {
    const first = this.point1
    const pointer = this.preview
    if (!first || !pointer) {
      this.paintPreview(p, this.options.lineColor)
      return
    }
    const x1 = this.x(first.time)
    const x2 = this.x(pointer.time)
    if (x1 === null || x2 === null) return
    const [left, right] = [Math.min(x1, x2), Math.max(x1, x2)]
    for (const level of retracementLevels(first.price, pointer.price, this.ratios())) {
      const y = this.y(level.price)
      if (y === null) continue
      const color = this.levelColor(level.ratio)
      p.line(left, y, right, y, { color, width: this.options.lineWidth, dash: PREVIEW_DASH, alpha: 0.7 })
      if (this.options.showLabels) this.paintLabel(p, level, right, y, color, 'rgba(255, 255, 255, 0.8)')
    }
  }

  hitTest(x: number, y: number): boolean {
    const placed = this.placedPixels()
    if (!placed || !this.metrics) return false
    const [a, b] = placed
    if (x < Math.min(a.x, b.x) || x > Math.max(a.x, b.x)) return false
    return this.metrics.levels.some((l) => {
      const ly = this.y(l.price)
      return ly !== null && Math.abs(ly - y) <= 8
    })
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    return this.pointHandleAt(x, y)
  }

  override updateDrag(time: DrawingTime, price: number): void {
    if (!this.selected) return
    super.updateDrag(time, price)
  }

  serialize(): SerializedDrawing {
    const { lineColor, lineWidth, showLabels, labelPosition, levelColors, useExtended } = this.options
    return {
      id: this.id,
      type: fibRetracementTool.id,
      points: this.savedPoints(),
      style: { lineColor, lineWidth, showLabels, labelPosition, levelColors: { ...levelColors } },
      extra: { levels: STANDARD_FIB_RATIOS.map((r) => r.ratio), useExtended },
    }
  }
}

export const createFibonacciTool = (ctx: DrawingContext, options: ToolOptions<typeof FibonacciTool> = {}) => new FibonacciTool(ctx, options).attach()

export const fibRetracementTool = defineDrawingTool({
  id: 'fibRetracement',
  kind: 'fibonacci-tool',
  name: 'Fib Retracement',
  description: 'Fibonacci retracement levels',
  category: 'fibonacci',
  apiFunction: 'createFibonacciTool',
  icon,
  failure: 'Error creating Fibonacci Retracement:',
  create: createFibonacciTool,
  restore: (ctx, saved) =>
    createFibonacciTool(ctx, {
      ...saved.common,
      point1: saved.point(0),
      point2: saved.point(1),
      useExtended: saved.extra.useExtended === true,
      levelColors: isColorMap(saved.style.levelColors) ? saved.style.levelColors : undefined,
    }),
  start: byClicks((s) => createFibonacciTool(s.ctx, { showLabels: true, interactive: true })),
})
