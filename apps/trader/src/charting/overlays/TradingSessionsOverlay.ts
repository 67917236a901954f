import type {
  IChartApi,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesPrimitive,
  SeriesAttachedParameter,
  Time,
} from 'lightweight-charts'
import { log } from '@/core'
import { rgba, hasBars, visibleBars, type DrawTarget, type OverlaySeries, type VisibleBar } from './overlayCommon'

export interface TradingSession {
  name: string
  /** UTC hours; a session covers start <= h < end, or wraps past midnight when start >= end. */
  start: number
  end: number
  color: string
  opacity: number
}

export const DEFAULT_SESSIONS: readonly TradingSession[] = Object.freeze([
  { name: 'Tokyo', start: 0, end: 9, color: '#FF6B00', opacity: 0.1 },
  { name: 'London', start: 8, end: 17, color: '#2962FF', opacity: 0.1 },
  { name: 'New York', start: 13, end: 22, color: '#089981', opacity: 0.1 },
])

export interface TradingSessionsOptions {
  sessions: TradingSession[]
  showOverlaps: boolean
  overlapColor: string
  overlapOpacity: number
  enabled: boolean
  /** Each switches the default session of its region (Tokyo, London, New York). */
  showAsian?: boolean
  showEuropean?: boolean
  showNorthAmerican?: boolean
}

export interface SessionBox {
  kind: 'session' | 'overlap'
  startTime: unknown
  endTime: unknown
  color: string
  opacity: number
  name: string
}

const OVERLAP_COLOR = '#9C27B0'
const OVERLAP_OPACITY = 0.15
const REGION_SWITCH: Record<string, keyof TradingSessionsOptions> = {
  Tokyo: 'showAsian',
  London: 'showEuropean',
  'New York': 'showNorthAmerican',
}

export function defaultSessionsOptions(): TradingSessionsOptions {
  return { sessions: DEFAULT_SESSIONS.map((s) => ({ ...s })), showOverlaps: true, overlapColor: OVERLAP_COLOR, overlapOpacity: OVERLAP_OPACITY, enabled: true }
}

/** UTC hour of a bar time: seconds, or a text read as a date; any other form is hour 0. */
export function barHour(time: unknown): number {
  if (typeof time === 'number') return new Date(time * 1000).getUTCHours()
  if (typeof time === 'string') {
    const d = new Date(time)
    return Number.isNaN(d.getTime()) ? 0 : d.getUTCHours()
  }
  return 0
}

const inHours = (h: number, start: number, end: number) => (start < end ? h >= start && h < end : h >= start || h < end)

function runs(bars: readonly VisibleBar[], hours: number[], inside: (h: number) => boolean): Array<[unknown, unknown]> {
  const out: Array<[unknown, unknown]> = []
  let first = -1
  for (let i = 0; i < bars.length; i++) {
    if (inside(hours[i])) {
      if (first < 0) first = i
    } else if (first >= 0) {
      out.push([bars[first].time, bars[i - 1].time])
      first = -1
    }
  }
  if (first >= 0) out.push([bars[first].time, bars[bars.length - 1].time])
  return out
}

function shownSessions(o: TradingSessionsOptions): TradingSession[] {
  return o.sessions
    .filter((s) => {
      const key = REGION_SWITCH[s.name]
      return !key || o[key] !== false
    })
    .map((s) => {
      const fallback = DEFAULT_SESSIONS.find((d) => d.name === s.name)
      return { ...s, color: s.color || fallback?.color || '#2962FF', opacity: s.opacity || fallback?.opacity || 0.1 }
    })
}

/** The session and overlap boxes over the given bars (in time order). */
export function computeSessionBoxes(bars: readonly VisibleBar[], options: TradingSessionsOptions): SessionBox[] {
  const hours = bars.map((b) => barHour(b.time))
  const sessions = shownSessions(options)
  const boxes: SessionBox[] = []
  const add = (kind: SessionBox['kind'], name: string, color: string, opacity: number, [startTime, endTime]: [unknown, unknown]) => {
    if (startTime === undefined || startTime === null || endTime === undefined || endTime === null) {
      log.warn('Invalid session box times:', { startTime, endTime, session: name })
      return
    }
    boxes.push({ kind, startTime, endTime, color, opacity, name })
  }
  for (const s of sessions) for (const run of runs(bars, hours, (h) => inHours(h, s.start, s.end))) add('session', s.name, s.color, s.opacity, run)
  if (options.showOverlaps) {
    const color = options.overlapColor || OVERLAP_COLOR
    const opacity = options.overlapOpacity || OVERLAP_OPACITY
    for (let a = 0; a < sessions.length; a++) {
      for (let b = a + 1; b < sessions.length; b++) {
        const from = Math.max(sessions[a].start, sessions[b].start)
        const to = Math.min(sessions[a].end, sessions[b].end)
        if (from >= to) continue
        for (const run of runs(bars, hours, (h) => h >= from && h < to)) add('overlap', 'Overlap', color, opacity, run)
      }
    }
  }
  return boxes
}

interface BoxPixels {
  x1: number
  x2: number
  fill: string
}

class SessionsRenderer implements IPrimitivePaneRenderer {
  constructor(private readonly boxes: readonly BoxPixels[]) {}
  draw(target: DrawTarget): void {
    target.useBitmapCoordinateSpace(({ context, bitmapSize, horizontalPixelRatio }) => {
      for (const b of this.boxes) {
        context.fillStyle = b.fill
        const left = Math.round(Math.min(b.x1, b.x2) * horizontalPixelRatio)
        const width = Math.round(Math.abs(b.x2 - b.x1) * horizontalPixelRatio)
        context.fillRect(left, 0, width, bitmapSize.height)
      }
    })
  }
}

class SessionsView implements IPrimitivePaneView {
  pixels: BoxPixels[] = []
  zOrder() {
    return 'bottom' as const
  }
  renderer() {
    return new SessionsRenderer(this.pixels)
  }
}

/** Shaded bands behind the candles for the trading sessions of the visible bars. */
export class TradingSessionsOverlay implements ISeriesPrimitive<Time> {
  private options: TradingSessionsOptions
  private boxes: SessionBox[] = []
  private readonly view = new SessionsView()
  private requestUpdate: (() => void) | null = null
  private removed = false
  private readonly onRange = () => {
    if (this.options.enabled) this.recompute()
  }

  constructor(
    private readonly chart: IChartApi,
    private readonly series: OverlaySeries,
    options: Partial<TradingSessionsOptions> = {},
  ) {
    this.options = { ...defaultSessionsOptions(), ...options }
    series.attachPrimitive(this)
    chart.timeScale().subscribeVisibleLogicalRangeChange(this.onRange)
    if (this.options.enabled) this.recompute()
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.requestUpdate = param.requestUpdate
  }

  detached(): void {
    this.requestUpdate = null
  }

  private recompute(): void {
    this.boxes = []
    const bars = visibleBars(this.chart, this.series)
    if (bars === null) log.warn('⚠️ No visible range')
    else if (bars.length === 0 || !hasBars(this.series)) log.warn('⚠️ No data available')
    else {
      log.info('📊 Trading Sessions: Processing', bars.length, 'data points')
      this.boxes = computeSessionBoxes(bars, this.options)
      log.info('📊 Created', this.boxes.length, 'session boxes')
    }
    this.requestUpdate?.()
  }

  updateAllViews(): void {
    const ts = this.chart.timeScale()
    const pixels: BoxPixels[] = []
    for (const b of this.boxes) {
      const x1 = ts.timeToCoordinate(b.startTime as Time)
      const x2 = ts.timeToCoordinate(b.endTime as Time)
      if (x1 === null || x2 === null) continue
      pixels.push({ x1, x2, fill: rgba(b.color, b.opacity) })
    }
    this.view.pixels = pixels
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return [this.view]
  }

  updateOptions(partial: Partial<TradingSessionsOptions>): void {
    this.options = { ...this.options, ...partial }
    if (this.options.enabled) this.recompute()
    else this.clear()
  }

  enable(): void {
    this.options.enabled = true
    this.recompute()
  }

  disable(): void {
    this.options.enabled = false
    this.clear()
  }

  private clear(): void {
    this.boxes = []
    this.view.pixels = []
    this.requestUpdate?.()
  }

  remove(): void {
    if (this.removed) return
    this.removed = true
    this.chart.timeScale().unsubscribeVisibleLogicalRangeChange(this.onRange)
    this.boxes = []
    this.view.pixels = []
    this.series.detachPrimitive(this)
  }

  getSessionBoxes(): SessionBox[] {
    return [...this.boxes]
  }

  getChart(): IChartApi {
    return this.chart
  }

  getSeries(): OverlaySeries {
    return this.series
  }
}

export function createTradingSessionsIndicator(chart: IChartApi, series: OverlaySeries, options: Partial<TradingSessionsOptions> = {}) {
  return new TradingSessionsOverlay(chart, series, options)
}
