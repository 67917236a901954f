import type {
  IChartApi,
  IPrimitivePaneRenderer,
  IPrimitivePaneView,
  ISeriesPrimitive,
  SeriesAttachedParameter,
  Time,
} from 'lightweight-charts'
import { rgba, visibleBars, type DrawTarget, type OverlaySeries, type VisibleBar } from './overlayCommon'

export interface VolumeProfileOptions {
  numberOfBins: number
  valueAreaPercentage: number
  showPOC: boolean
  showValueArea: boolean
  profileColor: string
  pocColor: string
  valueAreaColor: string
  opacity: number
  width: number
  position: string
}

export const DEFAULT_PROFILE_OPTIONS: Readonly<VolumeProfileOptions> = Object.freeze({
  numberOfBins: 24,
  valueAreaPercentage: 0.7,
  showPOC: true,
  showValueArea: true,
  profileColor: '#2962FF',
  pocColor: '#FF6B00',
  valueAreaColor: '#089981',
  opacity: 0.3,
  width: 100,
  position: 'right',
})

export interface ProfileBin {
  priceLevel: number
  volume: number
  percentage: number
}

export interface ProfileResult {
  bins: ProfileBin[]
  poc: number
  valueAreaHigh: number
  valueAreaLow: number
  totalVolume: number
}

/** Options as given, a missing or zero value taking the default; `rowSize` names the row count too. */
export function profileOptions(given: Record<string, unknown> = {}): VolumeProfileOptions {
  const out = { ...DEFAULT_PROFILE_OPTIONS } as VolumeProfileOptions
  const rows = given.numberOfBins ?? given.rowSize
  for (const key of Object.keys(DEFAULT_PROFILE_OPTIONS) as (keyof VolumeProfileOptions)[]) {
    const v = key === 'numberOfBins' ? rows : given[key]
    if (typeof DEFAULT_PROFILE_OPTIONS[key] === 'boolean') {
      if (typeof v === 'boolean') (out as unknown as Record<string, unknown>)[key] = v
    } else if (v) {
      (out as unknown as Record<string, unknown>)[key] = key === 'numberOfBins' ? Math.max(1, Math.round(Number(v))) || 24 : v
    }
  }
  return out
}

const priceOf = (b: VisibleBar) => b.close ?? b.value
const highOf = (b: VisibleBar) => b.high ?? b.value ?? b.close
const lowOf = (b: VisibleBar) => b.low ?? b.value ?? b.close

/** The profile of the given bars; null when there is nothing to count. */
export function computeVolumeProfile(bars: readonly VisibleBar[], volumes: ReadonlyMap<string, number>, o: VolumeProfileOptions): ProfileResult | null {
  if (bars.length === 0) return null
  let lowest = Infinity
  let highest = -Infinity
  for (const b of bars) {
    const lo = lowOf(b)
    const hi = highOf(b)
    if (lo !== undefined) lowest = Math.min(lowest, lo)
    if (hi !== undefined) highest = Math.max(highest, hi)
  }
  if (!Number.isFinite(lowest) || !Number.isFinite(highest)) return null
  const bins = o.numberOfBins
  const rowHeight = (highest - lowest) / bins
  const volume = new Array<number>(bins).fill(0)
  let total = 0
  for (const b of bars) {
    const price = priceOf(b) ?? lowest
    const v = volumes.get(String(b.time)) ?? 1
    // All bars at one price: no rows to tell apart, everything counts in the lowest.
    const raw = rowHeight > 0 ? Math.floor((price - lowest) / rowHeight) : 0
    volume[Math.min(bins - 1, Math.max(0, raw))] += v
    total += v
  }
  const rows: ProfileBin[] = volume.map((v, i) => ({
    priceLevel: lowest + (i + 0.5) * rowHeight,
    volume: v,
    percentage: total === 0 ? 0 : (v / total) * 100,
  }))
  let poc = 0
  for (let i = 1; i < bins; i++) if (volume[i] > volume[poc]) poc = i
  // Largest first; a stable sort keeps equal rows bottom to top.
  const order = rows.map((_, i) => i).sort((a, b) => volume[b] - volume[a])
  const target = total * o.valueAreaPercentage
  let taken = 0
  let high = -Infinity
  let low = Infinity
  for (const i of order) {
    if (taken >= target) break
    taken += volume[i]
    high = Math.max(high, rows[i].priceLevel)
    low = Math.min(low, rows[i].priceLevel)
  }
  return {
    bins: rows,
    poc: rows[poc].priceLevel,
    valueAreaHigh: Number.isFinite(high) ? high : rows[poc].priceLevel,
    valueAreaLow: Number.isFinite(low) ? low : rows[poc].priceLevel,
    totalVolume: total,
  }
}

const POC_EPSILON = 0.00001

class ProfileRenderer implements IPrimitivePaneRenderer {
  constructor(
    private readonly profile: ProfileResult | null,
    private readonly o: VolumeProfileOptions,
    private readonly y: (price: number) => number | null,
  ) {}

  draw(target: DrawTarget): void {
    const p = this.profile
    if (!p) return
    const max = Math.max(...p.bins.map((b) => b.volume))
    if (!(max > 0)) return
    target.useBitmapCoordinateSpace(({ context: ctx, mediaSize, horizontalPixelRatio: hr, verticalPixelRatio: vr }) => {
      const paneWidth = mediaSize.width
      const profileWidth = Math.min(this.o.width, paneWidth * 0.2)
      const startX = this.o.position === 'right' ? paneWidth - profileWidth : 0
      for (const bin of p.bins) {
        const y = this.y(bin.priceLevel)
        if (y === null) continue
        const isPoc = Math.abs(bin.priceLevel - p.poc) <= POC_EPSILON
        const inArea = this.o.showValueArea && bin.priceLevel >= p.valueAreaLow && bin.priceLevel <= p.valueAreaHigh
        ctx.fillStyle = isPoc ? rgba(this.o.pocColor, 0.6) : inArea ? rgba(this.o.valueAreaColor, 0.4) : rgba(this.o.profileColor, this.o.opacity)
        const length = (bin.volume / max) * profileWidth
        ctx.fillRect(Math.round(startX * hr), Math.round((y - 1.5) * vr), Math.round(length * hr), Math.round(3 * vr))
      }
      const line = (price: number, color: string, width: number, dash: number[]) => {
        const y = this.y(price)
        if (y === null) return
        ctx.save()
        ctx.strokeStyle = color
        ctx.lineWidth = width * vr
        ctx.setLineDash(dash.map((d) => d * hr))
        ctx.beginPath()
        ctx.moveTo(0, Math.round(y * vr))
        ctx.lineTo(Math.round(paneWidth * hr), Math.round(y * vr))
        ctx.stroke()
        ctx.restore()
      }
      if (this.o.showPOC) line(p.poc, rgba(this.o.pocColor, 1), 2, [5, 3])
      if (this.o.showValueArea) {
        line(p.valueAreaHigh, rgba(this.o.valueAreaColor, 0.5), 1, [3, 2])
        line(p.valueAreaLow, rgba(this.o.valueAreaColor, 0.5), 1, [3, 2])
      }
    })
  }
}

class ProfileView implements IPrimitivePaneView {
  constructor(private readonly owner: VolumeProfileOverlay) {}
  zOrder() {
    return 'normal' as const
  }
  renderer() {
    return this.owner.makeRenderer()
  }
}

/** A histogram of the visible bars by price level at the side of the pane. */
export class VolumeProfileOverlay implements ISeriesPrimitive<Time> {
  private options: VolumeProfileOptions
  private profile: ProfileResult | null = null
  private readonly volumes = new Map<string, number>()
  private readonly view = new ProfileView(this)
  private requestUpdate: (() => void) | null = null
  private removed = false
  private readonly onRange = () => this.recompute()

  constructor(
    private readonly chart: IChartApi,
    private readonly series: OverlaySeries,
    options: Record<string, unknown> = {},
  ) {
    this.options = profileOptions(options)
    series.attachPrimitive(this)
    chart.timeScale().subscribeVisibleLogicalRangeChange(this.onRange)
    this.recompute()
  }

  attached(param: SeriesAttachedParameter<Time>): void {
    this.requestUpdate = param.requestUpdate
  }

  detached(): void {
    this.requestUpdate = null
  }

  private recompute(): void {
    const bars = visibleBars(this.chart, this.series)
    // Nothing to count: the previous profile stays.
    const next = bars ? computeVolumeProfile(bars, this.volumes, this.options) : null
    if (next) this.profile = next
    this.requestUpdate?.()
  }

  makeRenderer(): IPrimitivePaneRenderer {
    return new ProfileRenderer(this.profile, this.options, (price) => this.series.priceToCoordinate(price))
  }

  paneViews(): readonly IPrimitivePaneView[] {
    return [this.view]
  }

  setVolumeData(records: ReadonlyArray<{ time: unknown; volume: number }>): void {
    this.volumes.clear()
    for (const r of records) this.volumes.set(String(r.time), r.volume)
  }

  addVolumeData(time: unknown, volume: number): void {
    this.volumes.set(String(time), volume)
  }

  getProfileData(): ProfileResult | null {
    return this.profile
  }

  updateOptions(partial: Record<string, unknown>): void {
    const merged: Record<string, unknown> = { ...this.options, ...partial }
    if (partial.rowSize !== undefined && partial.numberOfBins === undefined) merged.numberOfBins = partial.rowSize
    this.options = profileOptions(merged)
    this.recompute()
  }

  getOptions(): VolumeProfileOptions {
    return { ...this.options }
  }

  remove(): void {
    if (this.removed) return
    this.removed = true
    this.chart.timeScale().unsubscribeVisibleLogicalRangeChange(this.onRange)
    this.profile = null
    this.volumes.clear()
    this.series.detachPrimitive(this)
  }

  getChart(): IChartApi {
    return this.chart
  }

  getSeries(): OverlaySeries {
    return this.series
  }
}

export function createVolumeProfileIndicator(chart: IChartApi, series: OverlaySeries, options: Record<string, unknown> = {}) {
  return new VolumeProfileOverlay(chart, series, options)
}
