import type { IPrimitivePaneRenderer } from 'lightweight-charts'
import type { Pixel } from './geometry'

export type RenderTarget = Parameters<IPrimitivePaneRenderer['draw']>[0]
export type BitmapScope = Parameters<Parameters<RenderTarget['useBitmapCoordinateSpace']>[0]>[0]

export type LineStyleName = 'solid' | 'dashed' | 'dotted'

export const SELECTION_COLOR = '#ff6b00'
export const SYSTEM_FONT = '-apple-system, BlinkMacSystemFont, Segoe UI, Roboto, sans-serif'

const DASHES: Record<LineStyleName, number[]> = { solid: [], dashed: [10, 5], dotted: [2, 3] }
export const PREVIEW_DASH = [5, 5]

export function dashOf(style: string | undefined): number[] {
  return DASHES[style as LineStyleName] ?? []
}

export interface Stroke {
  color: string
  width: number
  dash?: number[]
  alpha?: number
}

export interface Fill {
  color: string
  alpha?: number
}

export interface FontSpec {
  size: number
  family?: string
  weight?: string
}

export interface LabelSpec extends FontSpec {
  color: string
  background: string
  backgroundAlpha?: number
  padding: number
  /** Fixed box height; otherwise the font size plus the padding. */
  height?: number
  align?: 'left' | 'center' | 'right'
  vAlign?: 'top' | 'middle' | 'bottom'
}

export interface Box {
  x: number
  y: number
  width: number
  height: number
}

// Text widths by font and text: measuring is the dearest step of a label.
const widths = new Map<string, number>()
const WIDTHS_KEPT = 4000

/**
 * Draws in the canvas' device pixels while taking every coordinate and length
 * in layout pixels, so that tools think in the units their hit tests use. It
 * keeps the box around what it drew, in device pixels.
 */
export class Painter {
  readonly ctx: CanvasRenderingContext2D
  readonly hr: number
  readonly vr: number
  readonly width: number
  readonly height: number
  private x0 = Infinity
  private y0 = Infinity
  private x1 = -Infinity
  private y1 = -Infinity

  constructor(scope: BitmapScope) {
    this.ctx = scope.context
    this.hr = scope.horizontalPixelRatio
    this.vr = scope.verticalPixelRatio
    this.width = scope.mediaSize.width
    this.height = scope.mediaSize.height
  }

  /** Widens the drawn box by a region in layout pixels (with `pad` around it). */
  touch(xa: number, ya: number, xb: number, yb: number, pad = 2): void {
    this.x0 = Math.min(this.x0, xa - pad, xb - pad)
    this.y0 = Math.min(this.y0, ya - pad, yb - pad)
    this.x1 = Math.max(this.x1, xa + pad, xb + pad)
    this.y1 = Math.max(this.y1, ya + pad, yb + pad)
  }

  /** What was drawn, in device pixels within the canvas; null when nothing was. */
  drawnBox(): Box | null {
    const x = Math.max(0, Math.floor(this.x0 * this.hr))
    const y = Math.max(0, Math.floor(this.y0 * this.vr))
    const right = Math.min(Math.ceil(this.width * this.hr), Math.ceil(this.x1 * this.hr))
    const bottom = Math.min(Math.ceil(this.height * this.vr), Math.ceil(this.y1 * this.vr))
    return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null
  }

  X(x: number): number {
    return x * this.hr
  }

  Y(y: number): number {
    return y * this.vr
  }

  private font(f: FontSpec): string {
    return `${f.weight ? `${f.weight} ` : ''}${Math.max(1, f.size * this.vr)}px ${f.family ?? SYSTEM_FONT}`
  }

  /** Applies a stroke to the context; callers build the path. */
  stroke(s: Stroke): void {
    const { ctx } = this
    ctx.globalAlpha = s.alpha ?? 1
    ctx.strokeStyle = s.color
    ctx.lineWidth = s.width * this.hr
    ctx.setLineDash((s.dash ?? []).map((d) => d * this.hr))
    ctx.stroke()
    ctx.globalAlpha = 1
    ctx.setLineDash([])
  }

  fill(f: Fill): void {
    this.ctx.globalAlpha = f.alpha ?? 1
    this.ctx.fillStyle = f.color
    this.ctx.fill()
    this.ctx.globalAlpha = 1
  }

  line(x1: number, y1: number, x2: number, y2: number, s: Stroke): void {
    this.touch(x1, y1, x2, y2, s.width + 2)
    const { ctx } = this
    ctx.beginPath()
    ctx.moveTo(this.X(x1), this.Y(y1))
    ctx.lineTo(this.X(x2), this.Y(y2))
    this.stroke(s)
  }

  polyline(points: readonly Pixel[], s: Stroke): void {
    if (points.length < 2) return
    for (const pt of points) this.touch(pt.x, pt.y, pt.x, pt.y, s.width + 2)
    const { ctx } = this
    ctx.beginPath()
    ctx.moveTo(this.X(points[0].x), this.Y(points[0].y))
    for (let i = 1; i < points.length; i++) ctx.lineTo(this.X(points[i].x), this.Y(points[i].y))
    this.stroke(s)
  }

  rect(x: number, y: number, w: number, h: number, fill?: Fill | null, stroke?: Stroke | null): void {
    this.touch(x, y, x + w, y + h, (stroke?.width ?? 0) + 2)
    const { ctx } = this
    ctx.beginPath()
    ctx.rect(this.X(x), this.Y(y), w * this.hr, h * this.vr)
    if (fill) this.fill(fill)
    if (stroke) this.stroke(stroke)
  }

  ellipse(cx: number, cy: number, rx: number, ry: number, fill?: Fill | null, stroke?: Stroke | null): void {
    this.touch(cx - rx, cy - ry, cx + rx, cy + ry, (stroke?.width ?? 0) + 2)
    const { ctx } = this
    ctx.beginPath()
    ctx.ellipse(this.X(cx), this.Y(cy), Math.max(0, rx * this.hr), Math.max(0, ry * this.vr), 0, 0, Math.PI * 2)
    if (fill) this.fill(fill)
    if (stroke) this.stroke(stroke)
  }

  circle(cx: number, cy: number, r: number, fill?: Fill | null, stroke?: Stroke | null): void {
    this.ellipse(cx, cy, r, r, fill, stroke)
  }

  /** A round drag handle: radius 5 in `color` with a white 2 px outline. */
  handle(x: number, y: number, color: string, alpha = 1): void {
    this.circle(x, y, 5, { color, alpha }, { color: '#ffffff', width: 2, alpha })
  }

  /** A square handle of `size` centred on the point, white 2 px outline. */
  square(x: number, y: number, color: string, size = 8): void {
    this.rect(x - size / 2, y - size / 2, size, size, { color }, { color: '#ffffff', width: 2 })
  }

  measure(text: string, f: FontSpec): number {
    const font = this.font(f)
    const key = `${font}|${text}`
    let w = widths.get(key)
    if (w === undefined) {
      this.ctx.font = font
      w = this.ctx.measureText(text).width
      if (widths.size >= WIDTHS_KEPT) widths.clear()
      widths.set(key, w)
    }
    return w / this.hr
  }

  text(text: string, x: number, y: number, f: FontSpec & { color: string; align?: CanvasTextAlign; baseline?: CanvasTextBaseline }): void {
    const w = this.measure(text, f)
    const left = f.align === 'center' ? x - w / 2 : f.align === 'right' || f.align === 'end' ? x - w : x
    this.touch(left, y - f.size * 1.5, left + w, y + f.size * 1.5)
    const { ctx } = this
    ctx.font = this.font(f)
    ctx.fillStyle = f.color
    ctx.textAlign = f.align ?? 'left'
    ctx.textBaseline = f.baseline ?? 'alphabetic'
    ctx.fillText(text, this.X(x), this.Y(y))
  }

  /** Text on a box; (x, y) is the box's anchor as `align` and `vAlign` say. Returns the box. */
  label(text: string, x: number, y: number, spec: LabelSpec): Box {
    const width = this.measure(text, spec) + spec.padding * 2
    const height = spec.height ?? spec.size + spec.padding * 2
    const left = spec.align === 'center' ? x - width / 2 : spec.align === 'right' ? x - width : x
    const top = spec.vAlign === 'top' ? y : spec.vAlign === 'bottom' ? y - height : y - height / 2
    this.rect(left, top, width, height, { color: spec.background, alpha: spec.backgroundAlpha })
    this.text(text, left + spec.padding, top + height / 2, { size: spec.size, family: spec.family, weight: spec.weight, color: spec.color, align: 'left', baseline: 'middle' })
    return { x: left, y: top, width, height }
  }
}
