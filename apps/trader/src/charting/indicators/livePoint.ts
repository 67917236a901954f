import type {
  AutoscaleInfo,
  IChartApi,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesApi,
  ISeriesPrimitive,
  ISeriesPrimitiveAxisView,
  Logical,
  SeriesAttachedParameter,
  SeriesType,
  Time,
} from 'lightweight-charts'
import type { DrawTarget } from '../overlays'

export interface PlotPoint {
  time: Time
  value: number
  color?: string
}

type AnySeries = ISeriesApi<SeriesType, Time>

/**
 * The newest bar's value of an indicator series, drawn on top of the series
 * instead of being one of its points: an update of a series costs about a
 * millisecond whatever it changes (the chart recalculates every pane), so the
 * series take a bar once it is complete and the forming one is drawn here.
 * A line's live segment is stroked by its pane's line picture (`strokeSegment`),
 * with the pane's other lines in one drawing scope; a column draws itself.
 */
export class LivePoint implements ISeriesPrimitive<Time> {
  private live: PlotPoint | null = null
  private previous: PlotPoint | null = null
  private series: AnySeries | null = null
  private requestUpdate: (() => void) | null = null
  private readonly view: IPrimitivePaneView
  private readonly axis: ISeriesPrimitiveAxisView
  /** The label's last text, with the value and formatter it was made from. */
  private label: { value: number; formatter: unknown; text: string } | null = null

  constructor(
    private readonly chart: IChartApi,
    private readonly kind: 'line' | 'histogram',
    /** The bar before the live one, for the column width. */
    private readonly barBefore: () => Time | null,
    /** The series' colour and line width, kept here: reading a series' options copies them all. */
    private readonly seriesColour: string,
    private readonly lineWidth: number,
  ) {
    this.view = { renderer: () => this.renderer() }
    this.axis = {
      coordinate: () => (this.live && this.series ? this.series.priceToCoordinate(this.live.value) ?? -100 : -100),
      text: () => this.labelText(),
      textColor: () => '#FFFFFF',
      backColor: () => this.colour(),
      visible: () => this.live !== null,
    }
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.series = param.series as AnySeries
    this.requestUpdate = param.requestUpdate
  }

  detached(): void {
    this.series = null
    this.requestUpdate = null
  }

  /** The live point and the series' last point before it (which a line joins). */
  set(live: PlotPoint | null, previous: PlotPoint | null): void {
    this.live = live
    this.previous = previous
  }

  get(): PlotPoint | null {
    return this.live
  }

  // The chart reads a label's text many times a repaint (placing the labels
  // sorts them), and formatting costs more than the rest of that.
  private labelText(): string {
    if (!this.live || !this.series) return ''
    const formatter = this.series.priceFormatter()
    const value = this.live.value
    const label = this.label
    if (label && label.value === value && label.formatter === formatter) return label.text
    const text = formatter.format(value)
    this.label = { value, formatter, text }
    return text
  }

  private colour(): string {
    return this.live?.color ?? this.seriesColour
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return this.kind === 'line' ? [] : [this.view]
  }

  priceAxisViews(): readonly ISeriesPrimitiveAxisView[] {
    return [this.axis]
  }

  autoscaleInfo(start: Logical, end: Logical): AutoscaleInfo | null {
    if (!this.live) return null
    const index = this.chart.timeScale().timeToIndex(this.live.time, false)
    if (index === null || index < start || index > end) return null
    return { priceRange: { minValue: this.live.value, maxValue: this.live.value } }
  }

  /** Strokes a line's live segment, from the last closed point to the live one, in bitmap pixels. */
  strokeSegment(ctx: CanvasRenderingContext2D, hr: number, vr: number): void {
    const series = this.series
    const live = this.live
    const prev = this.previous
    if (this.kind !== 'line' || !series || !live || !prev) return
    const ts = this.chart.timeScale()
    const x = ts.timeToCoordinate(live.time)
    const y = series.priceToCoordinate(live.value)
    const px = ts.timeToCoordinate(prev.time)
    const py = series.priceToCoordinate(prev.value)
    if (x === null || y === null || px === null || py === null) return
    ctx.strokeStyle = this.colour()
    ctx.lineWidth = this.lineWidth * vr
    ctx.lineCap = 'butt'
    ctx.lineJoin = 'round'
    ctx.beginPath()
    ctx.moveTo(px * hr, py * vr)
    ctx.lineTo(x * hr, y * vr)
    ctx.stroke()
  }

  private renderer(): IPrimitivePaneRenderer | null {
    const series = this.series
    const live = this.live
    if (!series || !live) return null
    const ts = this.chart.timeScale()
    const x = ts.timeToCoordinate(live.time)
    const y = series.priceToCoordinate(live.value)
    if (x === null || y === null) return null
    const colour = this.colour()
    const base = series.priceToCoordinate(0)
    const before = this.barBefore()
    const bx = before !== null ? ts.timeToCoordinate(before) : null
    const spacing = bx !== null ? Math.abs(x - bx) : 6
    return {
      draw: (target: DrawTarget) =>
        target.useBitmapCoordinateSpace(({ context: ctx, horizontalPixelRatio: hr, verticalPixelRatio: vr, bitmapSize }) => {
          const gap = Math.ceil(spacing * hr) <= 1 ? 0 : Math.max(1, Math.floor(hr))
          const width = Math.max(1, Math.round(spacing * hr) - gap)
          const left = Math.round(x * hr) - Math.floor(width / 2)
          const bottom = base === null ? bitmapSize.height : Math.round(base * vr)
          const top = Math.round(y * vr)
          ctx.fillStyle = colour
          ctx.fillRect(left, Math.min(top, bottom), width, Math.max(1, Math.abs(bottom - top)))
        }),
    }
  }
}
