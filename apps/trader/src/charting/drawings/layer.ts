import type { PrimitivePaneViewZOrder, UTCTimestamp } from 'lightweight-charts'
import { Painter, type Box, type RenderTarget } from './painter'
import type { DrawingContext } from './scale'

/** A drawing as its chart's layer paints it. */
export interface LayerMember {
  layerOrder(): PrimitivePaneViewZOrder
  /** Paints the drawing (nothing while hidden). */
  paintOn(p: Painter): void
}

interface Cache {
  canvas: HTMLCanvasElement
  context: CanvasRenderingContext2D
  key: string
  box: Box | null
}

/** Makes the canvas a layer paints into; none where the page has no 2D canvas. */
export type CanvasMaker = (width: number, height: number) => HTMLCanvasElement | null

const defaultMaker: CanvasMaker = (width, height) => {
  if (typeof document === 'undefined') return null
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

const PAST_LAST_INDEX = Number.MAX_SAFE_INTEGER as UTCTimestamp
const layers = new WeakMap<object, DrawingLayer>()

/**
 * The drawings of one series, painted once into a picture per z-order and
 * copied onto the chart at every repaint until the view or a drawing changes:
 * the chart repaints its whole pane at every tick, the drawings rarely change.
 * The first drawing of each z-order copies the picture; the others add nothing.
 */
export class DrawingLayer {
  static makeCanvas: CanvasMaker = defaultMaker

  static of(ctx: DrawingContext): DrawingLayer {
    let layer = layers.get(ctx.series)
    if (!layer) {
      layer = new DrawingLayer(ctx)
      layers.set(ctx.series, layer)
    }
    return layer
  }

  private readonly members: LayerMember[] = []
  private readonly firsts = new Map<PrimitivePaneViewZOrder, LayerMember>()
  private readonly caches = new Map<PrimitivePaneViewZOrder, Cache | null>()
  private version = 0

  private constructor(private readonly ctx: DrawingContext) {}

  add(member: LayerMember): void {
    if (this.members.includes(member)) return
    this.members.push(member)
    this.changed()
  }

  delete(member: LayerMember): void {
    const i = this.members.indexOf(member)
    if (i < 0) return
    this.members.splice(i, 1)
    this.changed()
    // No drawing left: the pictures go too.
    if (this.members.length === 0) this.caches.clear()
  }

  /** A drawing changed: the next repaint paints the pictures again. */
  changed(): void {
    this.version++
    this.firsts.clear()
    for (const m of this.members) if (!this.firsts.has(m.layerOrder())) this.firsts.set(m.layerOrder(), m)
  }

  /** What the pictures depend on: canvas size, both scales, the bars at the ends, the drawings. */
  private viewKey(width: number, height: number, hr: number, vr: number): string {
    const { chart, series } = this.ctx
    const ts = chart.timeScale()
    const range = ts.getVisibleLogicalRange()
    const last = ts.timeToIndex(PAST_LAST_INDEX, true)
    const firstBar = series.dataByIndex(0)
    const lastBar = last === null ? null : series.dataByIndex(last)
    return [
      width, height, hr, vr,
      range?.from, range?.to,
      series.priceToCoordinate(1), series.priceToCoordinate(2),
      last, JSON.stringify(firstBar?.time), JSON.stringify(lastBar?.time),
      this.version,
    ].join('|')
  }

  private cacheFor(z: PrimitivePaneViewZOrder, width: number, height: number): Cache | null {
    let cache = this.caches.get(z)
    if (cache === null) return null
    if (!cache || cache.canvas.width !== width || cache.canvas.height !== height) {
      const canvas = DrawingLayer.makeCanvas(width, height)
      const context = canvas?.getContext('2d') ?? null
      cache = canvas && context ? { canvas, context, key: '', box: null } : null
      this.caches.set(z, cache)
    }
    return cache
  }

  draw(target: RenderTarget, member: LayerMember): void {
    const z = member.layerOrder()
    // The picture is the first drawing's to copy; the others add nothing to the canvas.
    if (this.firsts.get(z) !== member && this.caches.get(z)) return
    target.useBitmapCoordinateSpace((scope) => {
      const { width, height } = scope.bitmapSize
      const cache = this.cacheFor(z, width, height)
      if (!cache) {
        // No picture to keep: each drawing paints itself.
        member.paintOn(new Painter(scope))
        return
      }
      if (this.firsts.get(z) !== member) return
      const key = this.viewKey(width, height, scope.horizontalPixelRatio, scope.verticalPixelRatio)
      if (cache.key !== key) {
        const c = cache.context
        c.setTransform(1, 0, 0, 1, 0, 0)
        c.clearRect(0, 0, width, height)
        const painter = new Painter({ ...scope, context: c })
        for (const m of this.members) {
          if (m.layerOrder() !== z) continue
          c.save()
          m.paintOn(painter)
          c.restore()
        }
        cache.box = painter.drawnBox()
        cache.key = key
      }
      const b = cache.box
      if (b) scope.context.drawImage(cache.canvas, b.x, b.y, b.width, b.height, b.x, b.y, b.width, b.height)
    })
  }
}
