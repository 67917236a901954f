import type { IChartApi, ISeriesApi, MouseEventParams, SeriesType, Time } from 'lightweight-charts'
import type { DrawingPoint } from './scale'

export type PlacementState = 'idle' | 'waiting_first_point' | 'waiting_second_point' | 'completed'

export interface PlacementCallbacks {
  onFirstPoint?: (point: DrawingPoint) => void
  onSecondPoint?: (point: DrawingPoint) => void
  onComplete?: (first: DrawingPoint, second: DrawingPoint) => void
  onPreview?: (point: DrawingPoint) => void
  onCancel?: () => void
}

/** The chart point of a mouse event: needs a point, a time and a price for its y. */
export function eventPoint(series: ISeriesApi<SeriesType>, param: MouseEventParams<Time>): DrawingPoint | null {
  if (!param.point || param.time === undefined) return null
  const price = series.coordinateToPrice(param.point.y)
  if (price === null) return null
  return { time: param.time, price }
}

/** Collects two chart points from two clicks, previewing the pointer between them. */
export class TwoClickPlacement {
  private state: PlacementState = 'idle'
  private first: DrawingPoint | null = null
  private listening = false

  constructor(
    private readonly chart: IChartApi,
    private readonly series: ISeriesApi<SeriesType>,
    private readonly callbacks: PlacementCallbacks = {},
  ) {}

  private readonly onClick = (param: MouseEventParams<Time>): void => {
    const point = eventPoint(this.series, param)
    if (!point) return
    if (this.state === 'waiting_first_point') {
      this.first = point
      this.state = 'waiting_second_point'
      this.callbacks.onFirstPoint?.(point)
    } else if (this.state === 'waiting_second_point') {
      const first = this.first as DrawingPoint
      this.state = 'completed'
      this.stopListening()
      this.callbacks.onSecondPoint?.(point)
      this.callbacks.onComplete?.(first, point)
      this.state = 'idle'
      this.first = null
    }
  }

  private readonly onMove = (param: MouseEventParams<Time>): void => {
    if (this.state !== 'waiting_second_point') return
    const point = eventPoint(this.series, param)
    if (point) this.callbacks.onPreview?.(point)
  }

  start(): void {
    if (this.state !== 'idle') return
    this.state = 'waiting_first_point'
    this.chart.subscribeClick(this.onClick)
    this.chart.subscribeCrosshairMove(this.onMove)
    this.listening = true
  }

  cancel(): void {
    this.state = 'idle'
    this.first = null
    this.stopListening()
    this.callbacks.onCancel?.()
  }

  getState(): PlacementState {
    return this.state
  }

  isActive(): boolean {
    return this.state === 'waiting_first_point' || this.state === 'waiting_second_point'
  }

  private stopListening(): void {
    if (!this.listening) return
    this.listening = false
    this.chart.unsubscribeClick(this.onClick)
    this.chart.unsubscribeCrosshairMove(this.onMove)
  }
}
