import { Ruler as icon } from 'lucide-vue-next'
import type { DragHandle, SerializedDrawing } from '../DrawingTool'
import { TwoPointTool, type TwoPointToolOptions } from '../TwoPointTool'
import { distanceToSegment, isPipConfig, pipConfigFromPrice, type PipConfig } from '../geometry'
import type { Painter } from '../painter'
import { xToLogical, type DrawingContext } from '../scale'
import { byClicks, defineDrawingTool, type ToolOptions } from '../definition'

export interface RulerOptions {
  lineColor: string
  lineWidth: number
  showLabel: boolean
  labelBackgroundColor: string
  labelTextColor: string
  selectionColor: string
  selectionLineWidth: number
  symbol: string
  pipConfig?: PipConfig
}

export const RULER_DEFAULTS: RulerOptions = {
  lineColor: '#2962ff',
  lineWidth: 2,
  showLabel: true,
  labelBackgroundColor: '#2962ff',
  labelTextColor: '#ffffff',
  selectionColor: '#ff6b00',
  selectionLineWidth: 3,
  symbol: 'DEFAULT',
}

export interface RulerMetrics {
  priceDifference: number
  percentChange: number
  pips: number
  bars: number
}

export function rulerLabel(m: RulerMetrics): string {
  const sign = m.percentChange >= 0 ? '+' : ''
  return `${m.pips.toFixed(1)} pips | ${sign}${m.percentChange.toFixed(2)}% | ${m.bars} ${m.bars === 1 ? 'bar' : 'bars'}`
}

/** Measures price, percent, pips and bars between two points. */
export class RulerTool extends TwoPointTool<RulerOptions> {
  private metrics: RulerMetrics | null = null

  constructor(ctx: DrawingContext, options: TwoPointToolOptions<RulerOptions> = {}) {
    super(ctx, rulerTool.kind, RULER_DEFAULTS, options)
    if (this.isComplete()) this.metrics = this.computeMetrics()
  }

  pipConfig(): PipConfig {
    return isPipConfig(this.options.pipConfig) ? this.options.pipConfig : pipConfigFromPrice(this.options.symbol)
  }

  /** Bars between the points count logical indices, so zooming never changes them. */
  private computeMetrics(): RulerMetrics | null {
    const placed = this.placedPixels()
    if (!placed || !this.point1 || !this.point2) return null
    const diff = this.point2.price - this.point1.price
    const l1 = xToLogical(this.ctx, placed[0].x)
    const l2 = xToLogical(this.ctx, placed[1].x)
    return {
      priceDifference: diff,
      percentChange: this.point1.price !== 0 ? (diff / this.point1.price) * 100 : 0,
      pips: Math.abs(diff) / this.pipConfig().pipValue,
      bars: l1 === null || l2 === null ? 0 : Math.round(Math.abs(l2 - l1)),
    }
  }

  protected override updatePayload(): unknown {
    this.metrics = this.computeMetrics()
    return this.metrics
  }

  getMetrics(): RulerMetrics | null {
    if (!this.metrics && this.isComplete()) this.metrics = this.computeMetrics()
    return this.metrics
  }

  destroy(): void {
    this.remove()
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
    if (this.selected) p.line(a.x, a.y, b.x, b.y, { color: o.selectionColor, width: o.selectionLineWidth })
    p.line(a.x, a.y, b.x, b.y, { color: o.lineColor, width: o.lineWidth })
    for (const end of placed) {
      if (this.selected) p.circle(end.x, end.y, 5, { color: o.selectionColor }, { color: '#ffffff', width: 2 })
      else p.circle(end.x, end.y, 4, { color: o.lineColor })
    }
    const m = this.getMetrics()
    if (o.showLabel && m) {
      p.label(rulerLabel(m), (a.x + b.x) / 2, (a.y + b.y) / 2, {
        size: 12,
        family: 'sans-serif',
        color: o.labelTextColor,
        background: o.labelBackgroundColor,
        padding: 6,
        align: 'center',
      })
    }
  }

  hitTest(x: number, y: number): boolean {
    const placed = this.placedPixels()
    if (!placed) return false
    const [a, b] = placed
    return distanceToSegment(x, y, a.x, a.y, b.x, b.y) <= (this.selected ? 12 : 8)
  }

  hitTestEndpoint(x: number, y: number): DragHandle | null {
    return this.pointHandleAt(x, y)
  }

  serialize(): SerializedDrawing {
    const o = this.options
    return {
      id: this.id,
      type: rulerTool.id,
      points: this.savedPoints(),
      style: {
        lineColor: o.lineColor,
        lineWidth: o.lineWidth,
        showLabel: o.showLabel,
        labelBackgroundColor: o.labelBackgroundColor,
        labelTextColor: o.labelTextColor,
        selectionColor: o.selectionColor,
        selectionLineWidth: o.selectionLineWidth,
      },
      extra: { symbol: o.symbol, pipConfig: this.pipConfig() },
    }
  }
}

export const createRulerTool = (ctx: DrawingContext, options: ToolOptions<typeof RulerTool> = {}) => new RulerTool(ctx, options).attach()

export const rulerTool = defineDrawingTool({
  id: 'ruler',
  kind: 'ruler-tool',
  name: 'Ruler',
  description: 'Measure distance and percentage',
  category: 'trading',
  apiFunction: 'createRulerTool',
  icon,
  failure: 'Error creating ruler tool:',
  create: createRulerTool,
  restore: (ctx, saved) =>
    createRulerTool(ctx, { ...saved.common, point1: saved.point(0), point2: saved.point(1), symbol: saved.text('symbol'), pipConfig: saved.pipConfig }),
  start: byClicks((s) => createRulerTool(s.ctx, { symbol: 'SYMBOL', lineColor: '#2962FF', pipConfig: s.pip(), interactive: true })),
})
