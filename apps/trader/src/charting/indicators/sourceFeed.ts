import { MismatchDirection, type DataChangedScope, type ISeriesApi, type SeriesType, type Time } from 'lightweight-charts'
import type { SourceBar } from './calculators'

export type SourceChange = 'full' | 'last' | 'append'
type Listener = (change: SourceChange, bars: readonly SourceBar[]) => void

type AnySeries = ISeriesApi<SeriesType, Time>

// Far past any real bar index: a search from there lands on the last bar.
const PAST_LAST_INDEX = Number.MAX_SAFE_INTEGER

function toSourceBar(d: Record<string, unknown>): SourceBar {
  const bar: SourceBar = { time: d.time }
  for (const k of ['open', 'high', 'low', 'close', 'value'] as const) if (typeof d[k] === 'number') bar[k] = d[k] as number
  return bar
}

/**
 * The bars of one source series, kept beside it so that every indicator on
 * it shares one copy; a change of the last bar or one appended bar is told
 * apart from a replacement of all data.
 */
class SourceFeed {
  bars: SourceBar[] = []
  private readonly listeners = new Set<Listener>()
  private readonly onChanged = (scope: DataChangedScope) => this.changed(scope)

  constructor(private readonly series: AnySeries) {
    this.reload()
    series.subscribeDataChanged(this.onChanged)
  }

  private reload(): void {
    this.bars = this.series.data().map((d) => toSourceBar(d as unknown as Record<string, unknown>))
  }

  private changed(scope: DataChangedScope): void {
    let kind: SourceChange = 'full'
    if (scope === 'full') this.reload()
    else kind = this.takeLast()
    for (const listener of [...this.listeners]) listener(kind, this.bars)
  }

  private takeLast(): SourceChange {
    const data = this.series.dataByIndex(PAST_LAST_INDEX, MismatchDirection.NearestLeft)
    const held = this.bars[this.bars.length - 1]
    if (data && held && typeof data.time === 'number' && typeof held.time === 'number') {
      const bar = toSourceBar(data as unknown as Record<string, unknown>)
      if (data.time === held.time) {
        this.bars[this.bars.length - 1] = bar
        return 'last'
      }
      if (data.time > held.time) {
        this.bars.push(bar)
        return 'append'
      }
    }
    // Bars taken away, or times that cannot be ordered here: read them all again.
    this.reload()
    return 'full'
  }

  listen(listener: Listener): () => void {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
      if (this.listeners.size === 0) {
        this.series.unsubscribeDataChanged(this.onChanged)
        feeds.delete(this.series)
      }
    }
  }
}

const feeds = new WeakMap<AnySeries, SourceFeed>()

/** The shared bar copy of a source series, created on first use. */
export function sourceFeed(series: AnySeries): SourceFeed {
  let feed = feeds.get(series)
  if (!feed) feeds.set(series, (feed = new SourceFeed(series)))
  return feed
}

export type { SourceFeed }
