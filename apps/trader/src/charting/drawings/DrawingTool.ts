import type {
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesPrimitive,
  PrimitivePaneViewZOrder,
  SeriesAttachedParameter,
  Time,
} from 'lightweight-charts'
import { makeDrawingId } from './ids'
import { TwoClickPlacement } from './TwoClickPlacement'
import type { Painter, LineStyleName, RenderTarget } from './painter'
import { DrawingLayer } from './layer'
import { pointToPixel, priceToY, timeToX, type DrawingContext, type DrawingPoint, type DrawingTime } from './scale'
import type { Pixel } from './geometry'

/** A live tool's kind ("trend-line"), or a saved drawing's tool id ("trendLine"). */
export type DrawingToolType = string

/** A drawing as templates and chart synchronisation carry it. */
export interface SerializedDrawing {
  id?: string
  type: DrawingToolType
  points: DrawingPoint[]
  style: Record<string, unknown>
  extra?: Record<string, unknown>
}

/** What a drag is holding: a named handle or a point's index. */
export type DragHandle = string | number

export interface BaseToolOptions {
  color: string
  lineWidth: number
  lineStyle: LineStyleName
  visible: boolean
  locked: boolean
  zIndex: number
}

/** Options every tool takes besides its own. */
export interface CommonToolOptions {
  /** Keeps the id of a saved drawing; a new one is made otherwise. */
  id?: string
  /** Placed by clicks on the chart rather than complete from its options. */
  interactive?: boolean
  onUpdate?: (data?: unknown) => void
  onRemove?: () => void
}

export const BASE_TOOL_OPTIONS: Readonly<BaseToolOptions> = Object.freeze({
  color: '#2196F3',
  lineWidth: 2,
  lineStyle: 'solid',
  visible: true,
  locked: false,
  zIndex: 0,
})

/** A saved point: a missing price is 0, a missing time null. */
export function savedPoint(p: DrawingPoint | null | undefined): DrawingPoint {
  return { time: p?.time ?? null, price: p && Number.isFinite(p.price) ? p.price : 0 }
}

/**
 * The common part of every drawing: one series primitive on the chart's
 * candlestick series that paints the tool in the canvas' device pixels, plus
 * what the drawing manager asks of a tool (hit tests, handles, drags,
 * selection, saving).
 */
export abstract class DrawingTool<O extends object = object> {
  readonly id: string
  readonly type: DrawingToolType
  options: BaseToolOptions & CommonToolOptions & O
  protected readonly ctx: DrawingContext
  protected selected = false
  protected hovered = false
  protected dragHandle: DragHandle | null = null
  /** The pointer while a second click is awaited. */
  protected preview: DrawingPoint | null = null
  private placement: TwoClickPlacement | null = null
  private visible = true
  private locked = false
  private requestUpdate: (() => void) | null = null
  private attachedToSeries = false
  private removed = false
  private readonly removalListeners: Array<() => void> = []
  /** What the series sees: the tool's own hit tests stay the manager's. */
  private readonly primitive: ISeriesPrimitive<Time>
  private readonly layerMember: { layerOrder(): PrimitivePaneViewZOrder; paintOn(p: Painter): void }

  protected constructor(ctx: DrawingContext, type: DrawingToolType, defaults: O, options: Partial<O> & CommonToolOptions & Partial<BaseToolOptions> = {}) {
    this.ctx = ctx
    this.type = type
    this.id = options.id || makeDrawingId(type)
    this.options = { ...BASE_TOOL_OPTIONS, ...defaults, ...stripUndefined(options) } as BaseToolOptions & CommonToolOptions & O
    this.visible = this.options.visible !== false
    this.locked = this.options.locked === true
    this.layerMember = {
      layerOrder: () => this.layer(),
      paintOn: (p) => {
        if (this.visible && !this.removed) this.paint(p)
      },
    }
    const renderer: IPrimitivePaneRenderer = {
      draw: (target: RenderTarget) => DrawingLayer.of(this.ctx).draw(target, this.layerMember),
    }
    const views: readonly IPrimitivePaneView[] = [{ zOrder: () => this.layer(), renderer: () => renderer }]
    this.primitive = {
      attached: (param: SeriesAttachedParameter<Time>) => {
        this.requestUpdate = param.requestUpdate
      },
      detached: () => {
        this.requestUpdate = null
      },
      paneViews: () => views,
      updateAllViews: () => {},
    }
  }

  /** Puts the tool on its series; factories call it once the tool is built. */
  attach(): this {
    if (!this.attachedToSeries && !this.removed) {
      this.attachedToSeries = true
      DrawingLayer.of(this.ctx).add(this.layerMember)
      this.ctx.series.attachPrimitive(this.primitive)
      if (this.options.interactive) this.startPlacing()
    }
    return this
  }

  // --- what tools fill in ---
  protected abstract paint(p: Painter): void
  abstract serialize(): SerializedDrawing
  abstract hitTest(x: number, y: number): boolean
  abstract hitTestEndpoint(x: number, y: number): DragHandle | null
  /** Starts collecting points from the chart (tools placed by clicks). */
  protected startPlacing(): void {}
  /** Stops whatever the tool listens to; runs once on removal. */
  protected dispose(): void {}

  /** Two clicks place the tool; the pointer is previewed in between. */
  protected placeByTwoClicks(onFirst: (p: DrawingPoint) => void, onSecond: (p: DrawingPoint) => void): void {
    this.placement = new TwoClickPlacement(this.ctx.chart, this.ctx.series, {
      onFirstPoint: (p) => {
        onFirst(p)
        this.redraw()
      },
      onPreview: (p) => {
        this.preview = p
        this.redraw()
      },
      onSecondPoint: (p) => {
        this.preview = null
        this.placement = null
        onSecond(p)
      },
    })
    this.placement.start()
  }

  isPlacing(): boolean {
    return this.placement?.isActive() ?? false
  }

  protected layer(): PrimitivePaneViewZOrder {
    return 'normal'
  }

  // --- manager-facing operations ---
  startDrag(handle: DragHandle): void {
    this.dragHandle = handle
  }

  stopDrag(): void {
    this.dragHandle = null
  }

  isDragging(): boolean {
    return this.dragHandle !== null
  }

  setSelected(selected: boolean): void {
    if (this.selected === selected) return
    this.selected = selected
    this.redraw()
  }

  isSelected(): boolean {
    return this.selected
  }

  setHovered(hovered: boolean): void {
    if (this.hovered === hovered) return
    this.hovered = hovered
    this.redraw()
  }

  isHovered(): boolean {
    return this.hovered
  }

  applyOptions(partial: Partial<O & BaseToolOptions & CommonToolOptions>): void {
    this.options = { ...this.options, ...stripUndefined(partial) }
    if (partial.visible !== undefined) this.visible = partial.visible
    if (partial.locked !== undefined) this.locked = partial.locked
    this.redraw()
  }

  show(): void {
    this.visible = true
    this.redraw()
  }

  hide(): void {
    this.visible = false
    this.redraw()
  }

  lock(): void {
    this.locked = true
  }

  unlock(): void {
    this.locked = false
  }

  isLocked(): boolean {
    return this.locked
  }

  isVisible(): boolean {
    return this.visible
  }

  isRemoved(): boolean {
    return this.removed
  }

  /** Called once when the tool is removed, whoever removes it. */
  onRemoved(listener: () => void): () => void {
    this.removalListeners.push(listener)
    return () => {
      const i = this.removalListeners.indexOf(listener)
      if (i >= 0) this.removalListeners.splice(i, 1)
    }
  }

  remove(): void {
    if (this.removed) return
    this.removed = true
    this.dragHandle = null
    if (this.placement?.isActive()) this.placement.cancel()
    this.placement = null
    this.dispose()
    if (this.attachedToSeries) {
      this.attachedToSeries = false
      DrawingLayer.of(this.ctx).delete(this.layerMember)
      // Detaching repaints the chart.
      this.ctx.series.detachPrimitive(this.primitive)
    }
    for (const listener of this.removalListeners.splice(0)) listener()
    this.options.onRemove?.()
  }

  // --- helpers for tools ---
  protected redraw(): void {
    if (this.attachedToSeries) DrawingLayer.of(this.ctx).changed()
    this.requestUpdate?.()
  }

  protected notifyUpdate(data?: unknown): void {
    this.options.onUpdate?.(data)
  }

  protected px(p: DrawingPoint | null): Pixel | null {
    return pointToPixel(this.ctx, p)
  }

  protected x(time: DrawingTime | null): number | null {
    return timeToX(this.ctx, time)
  }

  protected y(price: number | null | undefined): number | null {
    return priceToY(this.ctx, price)
  }

  /** The colour lines take: the selection colour while selected. */
  protected lineColor(color: string): string {
    return this.selected ? '#ff6b00' : color
  }
}

function stripUndefined<T extends object>(o: T): Partial<T> {
  const out: Partial<T> = {}
  for (const [k, v] of Object.entries(o)) if (v !== undefined) (out as Record<string, unknown>)[k] = v
  return out
}
