import { DrawingTool, savedPoint, type BaseToolOptions, type CommonToolOptions, type DragHandle, type DrawingToolType } from './DrawingTool'
import { PREVIEW_DASH, type Painter } from './painter'
import { shiftTime, timeToSeconds, type DrawingContext, type DrawingPoint, type DrawingTime } from './scale'
import { near, nearBox, type Pixel } from './geometry'

export interface TwoPointOptions {
  point1?: DrawingPoint | null
  point2?: DrawingPoint | null
}

export type TwoPointToolOptions<O> = Partial<O> & TwoPointOptions & CommonToolOptions & Partial<BaseToolOptions>

export function normalisePoint(p: DrawingPoint | null | undefined): DrawingPoint | null {
  if (!p) return null
  return { time: p.time ?? null, price: Number.isFinite(p.price) ? p.price : 0 }
}

export function hasTime(p: DrawingPoint | null): p is DrawingPoint {
  return !!p && p.time !== null && p.time !== undefined
}

/** A drawing defined by two points, placed by two clicks. */
export abstract class TwoPointTool<O extends object> extends DrawingTool<O> {
  protected point1: DrawingPoint | null
  protected point2: DrawingPoint | null

  protected constructor(ctx: DrawingContext, type: DrawingToolType, defaults: O, options: TwoPointToolOptions<O> = {}) {
    super(ctx, type, defaults, options)
    this.point1 = normalisePoint(options.point1)
    this.point2 = normalisePoint(options.point2)
  }

  isComplete(): boolean {
    return hasTime(this.point1) && hasTime(this.point2)
  }

  getPoints(): [DrawingPoint | null, DrawingPoint | null] {
    return [this.point1 && { ...this.point1 }, this.point2 && { ...this.point2 }]
  }

  protected override startPlacing(): void {
    if (this.isComplete()) return
    this.placeByTwoClicks(
      (p) => {
        this.point1 = p
      },
      (p) => {
        this.point2 = p
        this.changed()
      },
    )
  }

  updatePoints(time1: DrawingTime | null, price1: number, time2: DrawingTime | null, price2: number): void {
    this.point1 = { time: time1, price: price1 }
    this.point2 = { time: time2, price: price2 }
    this.changed()
  }

  updateDrag(time: DrawingTime, price: number): void {
    const h = this.dragHandle
    if (h === null) return
    if (h === 'point1') this.point1 = { time, price }
    else if (h === 'point2') this.point2 = { time, price }
    else if (!this.dragOther(h, time, price)) return
    this.changed()
  }

  /** Handles other than the two points; false when the handle is not the tool's. */
  protected dragOther(_handle: DragHandle, _time: DrawingTime, _price: number): boolean {
    return false
  }

  /** Moves both points by one change so that point 1 lands on (time, price). */
  protected moveBothTo(time: DrawingTime, price: number): void {
    if (!this.point1 || !this.point2) return
    const t1 = timeToSeconds(this.point1.time)
    const t = timeToSeconds(time)
    const dt = t1 === null || t === null ? 0 : t - t1
    const dp = price - this.point1.price
    this.point2 = { time: shiftTime(this.point2.time, dt), price: this.point2.price + dp }
    this.point1 = { time, price }
  }

  /** After the points changed: repaint and tell the owner. */
  protected changed(): void {
    this.redraw()
    this.notifyUpdate(this.updatePayload())
  }

  protected updatePayload(): unknown {
    return undefined
  }

  /** Screen positions of the two points; the pointer stands in for point 2 while placing. */
  protected pixels(): [Pixel | null, Pixel | null] {
    return [this.px(this.point1), this.px(this.point2 ?? this.preview)]
  }

  /** Screen positions of both points of a complete drawing, else null. */
  protected placedPixels(): [Pixel, Pixel] | null {
    if (!this.isComplete()) return null
    const a = this.px(this.point1)
    const b = this.px(this.point2)
    return a && b ? [a, b] : null
  }

  /** "point1" or "point2" when (x, y) is within `radius` of it (a square when `box`). */
  protected pointHandleAt(x: number, y: number, radius = 10, box = false): 'point1' | 'point2' | null {
    const placed = this.placedPixels()
    if (!placed) return null
    const hit = box ? nearBox : near
    if (hit(placed[0], x, y, radius)) return 'point1'
    if (hit(placed[1], x, y, radius)) return 'point2'
    return null
  }

  /** The common placing preview: a dashed line to the pointer with a handle at each end. */
  protected paintPreview(p: Painter, color: string): void {
    const a = this.px(this.point1)
    const b = this.px(this.preview)
    if (!a) return
    if (b) {
      p.line(a.x, a.y, b.x, b.y, { color, width: this.options.lineWidth, dash: PREVIEW_DASH, alpha: 0.7 })
      p.handle(b.x, b.y, color, 0.5)
    }
    p.handle(a.x, a.y, color)
  }

  protected savedPoints(): DrawingPoint[] {
    return [savedPoint(this.point1), savedPoint(this.point2)]
  }
}
