import { onBeforeUnmount, onMounted, type Ref } from 'vue'
import { log, bus as windowBus, type BusHandler, type BusHandlers, type CrossBus } from '@/core'
import type { PositionOnChart } from '@/trading/positions'
import { chartBelongs, type ChartEntry } from './layouts'

/** How long a switched chart may take to show its candles before the position's lines are given up. */
export const SHOW_ON_CHART_TIMEOUT_MS = 5000

type Bus = Pick<CrossBus, 'on' | 'off' | 'emit' | 'onEach' | 'offEach'>

export interface TradeWorkspaceState {
  chartIdBase: number
  entries: Ref<ChartEntry[]>
  selectedChartId: Ref<number>
  activeSymbolCode: Ref<string>
  hasSelectedTool: Ref<boolean>
  showForm: Ref<boolean>
  showChat: Ref<boolean>
  showTemplates: Ref<boolean>
  /** The code of a symbol id (empty when unknown). */
  codeOf: (symbolId: number) => string
  bus?: Bus
}

/** The trade workspace's side of the window's chart events. */
export function useTradeWorkspaceEvents(s: TradeWorkspaceState): { dispose: () => void } {
  const bus = s.bus ?? windowBus
  const ours = (p: { chartId?: unknown } | undefined) => chartBelongs(p?.chartId, s.chartIdBase, s.entries.value.length)
  const isSelected = (p: { chartId?: unknown } | undefined) => p?.chartId === s.selectedChartId.value
  const waits = new Set<() => void>()

  function entryOf(chartId: number): ChartEntry | undefined {
    return s.entries.value[chartId - s.chartIdBase]
  }

  function showOnChart(p: PositionOnChart | undefined): void {
    const position = p?.position
    if (!p || !position || typeof position !== 'object') return
    const symbolId = Number(position.symbolId)
    const chartId = s.chartIdBase
    const entry = entryOf(chartId)
    if (!entry || !Number.isFinite(symbolId)) return
    const selection = { chartId, symbolId, symbolCode: String(position.symbol ?? ''), timeframe: entry.timeframe }
    const lines = { chartId, position, accountId: p.accountId }
    if (entry.symbolId === symbolId) {
      bus.emit('chart:selected', selection)
      bus.emit('chart:show-position-lines', lines)
      return
    }
    s.entries.value = s.entries.value.map((e, k) => (k === 0 ? { ...e, symbolId } : e))
    // Listen before the switch: the chart may be ready at once.
    let timer: ReturnType<typeof setTimeout> | undefined
    const onReady: BusHandler = (r) => {
      if (r?.chartId !== chartId) return
      stop()
      bus.emit('chart:show-position-lines', lines)
    }
    const stop = () => {
      clearTimeout(timer)
      bus.off('chart:ready', onReady)
      waits.delete(stop)
    }
    timer = setTimeout(() => {
      stop()
      log.warn(`[trade] chart:ready timeout for chart #${chartId} — position lines skipped`)
    }, SHOW_ON_CHART_TIMEOUT_MS)
    waits.add(stop)
    bus.on('chart:ready', onReady)
    bus.emit('chart:selected', selection)
    bus.emit('chart:symbol-changed', selection)
  }

  const handlers: BusHandlers = {
    'chart:selected': (p) => {
      if (!ours(p)) return
      s.selectedChartId.value = p.chartId
      if (typeof p.symbolCode === 'string' && p.symbolCode) s.activeSymbolCode.value = p.symbolCode
    },
    'chart:symbol-changed': (p) => {
      if (ours(p)) {
        // The entry follows its chart, so a layout switch shows it again as it was.
        const k = p.chartId - s.chartIdBase
        const symbolId = Number(p.symbolId)
        const e = s.entries.value[k]
        const next = {
          symbolId: p.symbolId !== undefined && Number.isFinite(symbolId) ? symbolId : e.symbolId,
          timeframe: typeof p.timeframe === 'string' && p.timeframe ? p.timeframe : e.timeframe,
        }
        if (next.symbolId !== e.symbolId || next.timeframe !== e.timeframe) {
          s.entries.value = s.entries.value.map((x, i) => (i === k ? next : x))
        }
      }
      if (isSelected(p) && typeof p.symbolCode === 'string' && p.symbolCode) s.activeSymbolCode.value = p.symbolCode
    },
    'chart:tool-selected': (p) => {
      if (isSelected(p)) s.hasSelectedTool.value = p.hasSelection === true
    },
    'trade:open-form': (p) => {
      if (ours(p)) s.showForm.value = !s.showForm.value
    },
    'chat:open': () => {
      s.showChat.value = !s.showChat.value
    },
    'chart:template-panel-toggle': (p) => {
      if (!ours(p)) return
      s.showTemplates.value = !s.showTemplates.value
      if (s.showTemplates.value) {
        s.showForm.value = false
        s.showChat.value = false
      }
    },
    'position:show-on-chart': showOnChart,
  }

  function dispose(): void {
    bus.offEach(handlers)
    for (const stop of [...waits]) stop()
  }

  onMounted(() => {
    bus.onEach(handlers)
  })
  onBeforeUnmount(dispose)
  return { dispose }
}
