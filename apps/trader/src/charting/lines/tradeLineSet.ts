import { ref, type Ref } from 'vue'
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts'
import { log } from '@/core'
import { DASHED, DraggablePriceLine, SOLID, type LineStyleCode } from './DraggablePriceLine'
import { defaultLevels } from './tradeRecords'

export type Level = 'sl' | 'tp'

/** A position or working order as its lines show it. */
export interface TradeLineItem {
  id: number
  buy: boolean
  entry: number | null
  entryTitle: string
  stopLoss: number | null
  takeProfit: number | null
  /** A trailing stop's level, drawn while the item is expanded. */
  trailing: number | null
  /** What the expanded item's level lines were drawn from; a change draws them again. */
  drawnKey: string
}

export const BUY_COLOR = '#3B82F6'
export const SELL_COLOR = '#F59E0B'
export const TRAILING_COLOR = '#F59E0B'
export const LEVEL_COLORS: Record<Level, { set: string; unset: string }> = {
  sl: { set: '#EF4444', unset: '#EF444466' },
  tp: { set: '#10B981', unset: '#10B98166' },
}
export const UNSET_TITLES: Record<Level, string> = {
  sl: '🛑 Set SL (drag to set)',
  tp: '✅ Set TP (drag to set)',
}
export const LEVEL_NAMES: Record<Level, string> = { sl: 'Stop Loss', tp: 'Take Profit' }
/** The longest an entry title that changed alone waits for the chart's own next drawing. */
export const TITLE_LATEST_MS = 250

export const plainLevelTitle = (level: Level, price: number) => `${level === 'sl' ? 'SL' : 'TP'} ${price.toFixed(5)}`

export interface TradeLineDrop {
  item: TradeLineItem
  level: Level
  price: number
  line: DraggablePriceLine
  /** Where the line stood before the drag. */
  drawnAt: number
}

export interface TradeLineSetOptions {
  chart: () => IChartApi | null
  series: () => ISeriesApi<SeriesType> | null
  items: () => TradeLineItem[]
  isReady: () => boolean
  show: () => boolean
  entryStyle: LineStyleCode
  /** Title of a set level at rest. */
  levelTitle: (item: TradeLineItem, level: Level, price: number) => string
  /** Title while a level line is dragged (none: the title stands still). */
  dragTitle?: (item: TradeLineItem, level: Level, price: number) => string
  onDrop: (drop: TradeLineDrop) => void
  removeError: string
}

interface ItemLines {
  entry: DraggablePriceLine
  sl: DraggablePriceLine | null
  tp: DraggablePriceLine | null
  ts: DraggablePriceLine | null
}

/** The lines of positions or of working orders on one chart, with at most one item expanded. */
export function createTradeLineSet(o: TradeLineSetOptions) {
  const lines = new Map<number, ItemLines>()
  const expandedId: Ref<number | null> = ref(null)
  let drawnKey: string | null = null
  const current = new Map<number, TradeLineItem>()
  // Entry titles that changed alone (a position's moving profit) wait for the
  // series' next data change, which draws the chart anyway: a profit snapshot
  // then costs the chart no drawing of its own.
  const titles = new Map<number, string>()
  let titleTimer: ReturnType<typeof setTimeout> | null = null
  let titledSeries: ISeriesApi<SeriesType> | null = null

  function showTitles(): void {
    if (titleTimer !== null) clearTimeout(titleTimer)
    titleTimer = null
    for (const [id, title] of titles) lines.get(id)?.entry.setTitle(title)
    titles.clear()
  }

  function offerTitle(id: number, entry: DraggablePriceLine, title: string, series: ISeriesApi<SeriesType>): void {
    if (entry.getTitle() === title) {
      titles.delete(id)
      return
    }
    titles.set(id, title)
    if (titledSeries !== series) {
      titledSeries?.unsubscribeDataChanged(showTitles)
      series.subscribeDataChanged(showTitles)
      titledSeries = series
    }
    titleTimer ??= setTimeout(showTitles, TITLE_LATEST_MS)
  }

  function dropTitles(): void {
    if (titleTimer !== null) clearTimeout(titleTimer)
    titleTimer = null
    titles.clear()
  }

  function removeLine(line: DraggablePriceLine | null): void {
    if (!line) return
    try {
      line.remove()
    } catch (e) {
      log.error(o.removeError, e)
    }
  }

  function removeLevels(set: ItemLines): void {
    removeLine(set.sl)
    removeLine(set.tp)
    removeLine(set.ts)
    set.sl = set.tp = set.ts = null
  }

  function levelLine(item: TradeLineItem, level: Level, series: ISeriesApi<SeriesType>, chart: IChartApi): DraggablePriceLine {
    const set = level === 'sl' ? item.stopLoss : item.takeProfit
    const fallback = defaultLevels(item.entry ?? 0, item.buy)
    const price = set ?? (level === 'sl' ? fallback.stopLoss : fallback.takeProfit)
    const colors = LEVEL_COLORS[level]
    let drawnAt = price
    const line: DraggablePriceLine = new DraggablePriceLine(series, chart, {
      price,
      color: set === null ? colors.unset : colors.set,
      lineWidth: 2,
      lineStyle: set === null ? DASHED : SOLID,
      title: set === null ? UNSET_TITLES[level] : o.levelTitle(item, level, price),
      axisLabelVisible: true,
      draggable: true,
      formatTitle: o.dragTitle ? (p) => o.dragTitle!(current.get(item.id) ?? item, level, p) : undefined,
      onDragStart: (p) => {
        drawnAt = p
      },
      onDragEnd: (p) => o.onDrop({ item: current.get(item.id) ?? item, level, price: p, line, drawnAt }),
    })
    return line
  }

  function drawLevels(item: TradeLineItem, set: ItemLines): void {
    const series = o.series()
    const chart = o.chart()
    removeLevels(set)
    if (!series || !chart || item.entry === null) return
    set.sl = levelLine(item, 'sl', series, chart)
    set.tp = levelLine(item, 'tp', series, chart)
    if (item.trailing !== null) {
      set.ts = new DraggablePriceLine(series, chart, {
        price: item.trailing,
        color: TRAILING_COLOR,
        lineWidth: 2,
        lineStyle: SOLID,
        title: `TS ${item.trailing.toFixed(5)}`,
        axisLabelVisible: true,
        draggable: false,
      })
    }
    drawnKey = item.drawnKey
  }

  function collapse(): void {
    const id = expandedId.value
    if (id !== null) {
      const set = lines.get(id)
      if (set) removeLevels(set)
    }
    expandedId.value = null
    drawnKey = null
  }

  function expandItem(id: number): void {
    const set = lines.get(id)
    const item = current.get(id)
    if (!set || !item) return
    collapse()
    expandedId.value = id
    drawLevels(item, set)
  }

  /** A click on an entry line. */
  function toggle(id: number): void {
    if (expandedId.value === id) collapse()
    else expandItem(id)
  }

  /** From outside: acts only on an item that has lines and is not expanded yet. */
  function expand(id: number): void {
    if (!lines.has(id) || expandedId.value === id) return
    expandItem(id)
  }

  function clearAll(): void {
    for (const set of lines.values()) {
      removeLevels(set)
      removeLine(set.entry)
    }
    lines.clear()
    current.clear()
    dropTitles()
    expandedId.value = null
    drawnKey = null
  }

  function sync(): void {
    if (!o.isReady()) return
    const series = o.series()
    const chart = o.chart()
    if (!o.show() || !series || !chart) return clearAll()
    const items = o.items()
    current.clear()
    for (const item of items) current.set(item.id, item)
    for (const [id, set] of lines) {
      if (current.has(id)) continue
      removeLevels(set)
      removeLine(set.entry)
      lines.delete(id)
      titles.delete(id)
      if (expandedId.value === id) {
        expandedId.value = null
        drawnKey = null
      }
    }
    for (const item of items) {
      const set = lines.get(item.id)
      if (set) {
        if (set.entry.getPrice() !== item.entry && item.entry !== null) {
          titles.delete(item.id)
          set.entry.setTitle(item.entryTitle)
          set.entry.setPrice(item.entry)
        } else offerTitle(item.id, set.entry, item.entryTitle, series)
        continue
      }
      if (item.entry === null) continue
      const id = item.id
      lines.set(id, {
        entry: new DraggablePriceLine(series, chart, {
          price: item.entry,
          color: item.buy ? BUY_COLOR : SELL_COLOR,
          lineWidth: 2,
          lineStyle: o.entryStyle,
          title: item.entryTitle,
          axisLabelVisible: true,
          draggable: false,
          onClick: () => toggle(id),
        }),
        sl: null,
        tp: null,
        ts: null,
      })
    }
    const id = expandedId.value
    const item = id === null ? undefined : current.get(id)
    const set = id === null ? undefined : lines.get(id)
    if (item && set && item.drawnKey !== drawnKey) drawLevels(item, set)
  }

  return {
    expandedId,
    expand,
    toggle,
    sync,
    clearAll,
    /** The lines drawn for an item (for tests and probes). */
    linesOf: (id: number) => lines.get(id) ?? null,
  }
}

export type TradeLineSet = ReturnType<typeof createTradeLineSet>
