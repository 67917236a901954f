import { LineStyle, type IChartApi, type IPriceLine, type ISeriesApi, type LineWidth, type SeriesType } from 'lightweight-charts'
import { log } from '@/core'

/** Line style codes the lines are described with: 0 solid, 2 dashed, 3 dotted. */
export type LineStyleCode = 0 | 2 | 3
export const SOLID: LineStyleCode = 0
export const DASHED: LineStyleCode = 2
export const DOTTED: LineStyleCode = 3

// The library numbers its styles differently (its 3 is a long dash, its dotted is 1).
export function libraryLineStyle(code: LineStyleCode | undefined): LineStyle {
  if (code === DASHED) return LineStyle.Dashed
  if (code === DOTTED) return LineStyle.Dotted
  return LineStyle.Solid
}

export interface DraggablePriceLineOptions {
  price: number
  color: string
  lineWidth: number
  lineStyle: LineStyleCode
  title: string
  axisLabelVisible: boolean
  draggable: boolean
  onDragStart?: (price: number) => void
  onDragMove?: (price: number) => void
  onDragEnd?: (price: number) => void
  onClick?: (price: number) => void
  /** The title while the line is dragged, from the price under the pointer. */
  formatTitle?: (price: number) => string
}

export type PriceLineType = 'stop-loss' | 'take-profit' | 'entry' | 'target' | 'resistance' | 'support' | 'custom'

export const PRICE_LINE_PRESETS: Readonly<Record<PriceLineType, { color: string; lineStyle: LineStyleCode; title: string }>> = Object.freeze({
  'stop-loss': { color: '#ef5350', lineStyle: DASHED, title: 'Stop Loss' },
  'take-profit': { color: '#26a69a', lineStyle: DASHED, title: 'Take Profit' },
  entry: { color: '#2196F3', lineStyle: SOLID, title: 'Entry' },
  target: { color: '#FF9800', lineStyle: DASHED, title: 'Target' },
  resistance: { color: '#f44336', lineStyle: SOLID, title: 'Resistance' },
  support: { color: '#4CAF50', lineStyle: SOLID, title: 'Support' },
  custom: { color: '#9E9E9E', lineStyle: SOLID, title: '' },
})

/** Pointer within this many px of the line's y is on the line. */
export const HIT_PX = 5
/** A press and release that moved at most this far is a click. */
export const CLICK_PX = 4
export const HOVER_COLOR = '#000000'

type AnySeries = ISeriesApi<SeriesType>

/**
 * A horizontal price line on a series that the pointer can drag (vertically)
 * or click. The press on it goes no further, so the chart does not pan.
 */
export class DraggablePriceLine {
  private options: DraggablePriceLineOptions
  private restingColor: string
  private line: IPriceLine
  private readonly element: HTMLElement
  private listening = false
  private removed = false
  private dragging = false
  private pressed = false
  private hovered = false
  private cursorSet = false
  private pressX = 0
  private pressY = 0

  constructor(
    private readonly series: AnySeries,
    private readonly chart: IChartApi,
    options: DraggablePriceLineOptions,
  ) {
    this.options = { ...options }
    this.restingColor = options.color
    this.element = chart.chartElement()
    this.line = series.createPriceLine({
      price: options.price,
      color: options.color,
      lineWidth: options.lineWidth as LineWidth,
      lineStyle: libraryLineStyle(options.lineStyle),
      axisLabelVisible: options.axisLabelVisible,
      title: options.title,
    })
    this.listen()
  }

  getPriceLine(): IPriceLine {
    return this.line
  }

  getPrice(): number {
    return this.options.price
  }

  getTitle(): string {
    return this.options.title
  }

  isDragging(): boolean {
    return this.dragging
  }

  setPrice(price: number): void {
    if (this.removed) return
    this.options.price = price
    this.line.applyOptions({ price, title: this.shownTitle(price) })
  }

  setTitle(title: string): void {
    if (this.removed) return
    this.options.title = title
    this.line.applyOptions({ title: this.shownTitle(this.options.price) })
  }

  applyOptions(partial: Partial<DraggablePriceLineOptions>): void {
    if (this.removed) return
    this.options = { ...this.options, ...partial }
    if (partial.color !== undefined) this.restingColor = partial.color
    const o = this.options
    const apply: Parameters<IPriceLine['applyOptions']>[0] = { title: this.shownTitle(o.price) }
    if (partial.price !== undefined) apply.price = o.price
    if (partial.color !== undefined) apply.color = this.hovered ? HOVER_COLOR : o.color
    if (partial.lineWidth !== undefined) apply.lineWidth = o.lineWidth as LineWidth
    if (partial.lineStyle !== undefined) apply.lineStyle = libraryLineStyle(o.lineStyle)
    if (partial.axisLabelVisible !== undefined) apply.axisLabelVisible = o.axisLabelVisible
    this.line.applyOptions(apply)
    this.listen()
  }

  remove(): void {
    if (this.removed) return
    this.removed = true
    this.unlisten()
    this.dragging = false
    this.pressed = false
    this.restoreCursor()
    try {
      this.series.removePriceLine(this.line)
    } catch {
      // the series may already be gone with its chart
    }
  }

  private shownTitle(price: number): string {
    const format = this.options.formatTitle
    if (!this.dragging || !format) return this.options.title
    try {
      return format(price)
    } catch (e) {
      log.error('Error in formatTitle:', e)
      return this.options.title
    }
  }

  private listen(): void {
    const wanted = this.options.draggable || !!this.options.onClick
    if (wanted === this.listening) return
    if (!wanted) return this.unlisten()
    this.listening = true
    this.element.addEventListener('mousedown', this.onDown, true)
    this.element.addEventListener('mousemove', this.onMove, true)
    this.element.addEventListener('mouseup', this.onUp, true)
    this.element.addEventListener('mouseleave', this.onLeave)
  }

  private unlisten(): void {
    if (!this.listening) return
    this.listening = false
    this.element.removeEventListener('mousedown', this.onDown, true)
    this.element.removeEventListener('mousemove', this.onMove, true)
    this.element.removeEventListener('mouseup', this.onUp, true)
    this.element.removeEventListener('mouseleave', this.onLeave)
  }

  private local(ev: MouseEvent): { x: number; y: number } {
    const box = this.element.getBoundingClientRect()
    return { x: ev.clientX - box.left, y: ev.clientY - box.top }
  }

  // Left of the right price scale, by its real width.
  private inPlot(x: number): boolean {
    let scale = 0
    try {
      scale = this.chart.priceScale('right').width()
    } catch {
      scale = 0
    }
    return x < this.element.getBoundingClientRect().width - scale
  }

  private onLine(x: number, y: number): boolean {
    const lineY = this.series.priceToCoordinate(this.options.price)
    return lineY !== null && Math.abs(y - lineY) <= HIT_PX && this.inPlot(x)
  }

  private setCursor(cursor: string): void {
    this.element.style.cursor = cursor
    this.cursorSet = cursor !== 'default'
  }

  private restoreCursor(): void {
    if (this.cursorSet) this.setCursor('default')
  }

  private setHovered(on: boolean): void {
    if (on === this.hovered) return
    this.hovered = on
    this.line.applyOptions({ color: on ? HOVER_COLOR : this.restingColor })
  }

  private readonly onDown = (ev: MouseEvent): void => {
    if (ev.button !== 0) return
    const { x, y } = this.local(ev)
    if (!this.onLine(x, y)) return
    this.pressX = ev.clientX
    this.pressY = ev.clientY
    this.pressed = true
    if (this.options.draggable) {
      this.dragging = true
      this.setCursor('ns-resize')
      this.options.onDragStart?.(this.options.price)
    }
    ev.stopImmediatePropagation()
    ev.preventDefault()
  }

  private readonly onMove = (ev: MouseEvent): void => {
    const { x, y } = this.local(ev)
    if (this.dragging) {
      const price = this.series.coordinateToPrice(y) ?? this.options.price
      this.options.price = price
      this.line.applyOptions({ price, title: this.shownTitle(price) })
      this.options.onDragMove?.(price)
      ev.stopImmediatePropagation()
      return
    }
    if (this.onLine(x, y)) {
      this.setHovered(true)
      this.setCursor(this.options.draggable ? 'ns-resize' : 'pointer')
    } else if (this.hovered) {
      this.setHovered(false)
      this.restoreCursor()
    }
  }

  private moved(ev: MouseEvent): boolean {
    return Math.abs(ev.clientX - this.pressX) > CLICK_PX || Math.abs(ev.clientY - this.pressY) > CLICK_PX
  }

  private readonly onUp = (ev: MouseEvent): void => {
    if (!this.pressed) return
    this.pressed = false
    if (this.dragging) {
      this.finishDrag()
      if (!this.moved(ev) && this.options.onClick) this.options.onClick(this.options.price)
      else this.options.onDragEnd?.(this.options.price)
      return
    }
    const { x, y } = this.local(ev)
    if (!this.moved(ev) && this.onLine(x, y)) this.options.onClick?.(this.options.price)
  }

  private readonly onLeave = (): void => {
    this.pressed = false
    if (this.dragging) {
      this.finishDrag()
      this.options.onDragEnd?.(this.options.price)
    } else if (this.hovered) {
      this.setHovered(false)
      this.restoreCursor()
    }
  }

  private finishDrag(): void {
    this.dragging = false
    this.hovered = false
    this.line.applyOptions({ color: this.restingColor, title: this.shownTitle(this.options.price) })
    this.setCursor('default')
  }
}

export type DraggablePriceLineInput = Partial<DraggablePriceLineOptions> & { price: number; type?: PriceLineType }

/** A draggable line whose missing options come from the preset of its type (no type: custom). */
export function createDraggablePriceLine(series: AnySeries, chart: IChartApi, options: DraggablePriceLineInput): DraggablePriceLine {
  const { type, ...given } = options
  const preset = PRICE_LINE_PRESETS[type ?? 'custom']
  return new DraggablePriceLine(series, chart, {
    color: preset.color,
    lineStyle: preset.lineStyle,
    title: preset.title,
    lineWidth: 2,
    axisLabelVisible: true,
    draggable: true,
    ...stripUndefined(given),
    price: options.price,
  })
}

function stripUndefined<T extends object>(o: T): Partial<T> {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as Partial<T>
}
