import { nextTick, onBeforeUnmount, onMounted, watch, type ComputedRef, type Ref, type ShallowRef } from 'vue'
import type { IChartApi, Time } from 'lightweight-charts'
import { log, bus, type BusHandlers } from '@/core'
import type { ChartDrawings } from '../drawings'
import type { UseChartIndicators } from '../indicators'
import { useChartTemplates } from './useChartTemplates'
import type { ChartTemplateData } from './types'
import { readTemplateData } from './validate'

/** The least time shown beyond a template's drawings on each side. */
export const MIN_VIEW_MARGIN_S = 300

/** The time range that shows every drawing: 10% of their span on each side, at least 300 s. */
export function drawingsRange(drawings: ChartTemplateData['drawings']): { from: number; to: number } | null {
  const times = drawings.flatMap((d) => d.points.map((p): unknown => p.time)).filter((t): t is number => typeof t === 'number' && Number.isFinite(t))
  if (times.length === 0) return null
  const min = Math.min(...times)
  const max = Math.max(...times)
  const margin = Math.max((max - min) * 0.1, MIN_VIEW_MARGIN_S)
  return { from: min - margin, to: max + margin }
}

/**
 * A chart's saved state: it answers "chart:get-state", applies
 * "chart:apply-template", reports drawing changes (auto-save follows them)
 * and loads its symbol's default template once it shows candles.
 */
export function useChartState(o: {
  chartId: () => number
  chart: ShallowRef<IChartApi | null>
  fitContent: () => void
  indicators: UseChartIndicators
  drawings: ChartDrawings
  timeframe: Ref<string>
  symbolCode: ComputedRef<string>
  isReady: Ref<boolean>
  emitIndicatorsStatus: () => void
}): { applyTemplate: (data: ChartTemplateData) => void } {
  const mine = (p: { chartId?: unknown } | undefined) => p?.chartId === o.chartId()

  function state(): ChartTemplateData {
    return {
      version: 1,
      indicators: o.indicators.serializeIndicators(),
      drawings: o.drawings.serializeDrawings(),
      settings: { chartType: 'candlestick', timeframe: o.timeframe.value, gridVisible: true, theme: 'dark' },
    }
  }

  function showDrawings(drawings: ChartTemplateData['drawings']): void {
    const range = drawingsRange(drawings)
    if (!range) return
    try {
      o.chart.value?.timeScale().setVisibleRange({ from: range.from as Time, to: range.to as Time })
    } catch {
      o.fitContent()
    }
  }

  // A view that waits for the bars of the template's timeframe: set on the old
  // bars, it would be read as bar positions of the new ones.
  let pendingView: ChartTemplateData['drawings'] | null = null

  function applyTemplate(data: ChartTemplateData): void {
    if (data.indicators.length > 0) o.indicators.applySerializedIndicators(data.indicators)
    else o.indicators.clearAllIndicators()
    const tf = data.settings.timeframe
    const switching = !!tf && tf !== o.timeframe.value
    pendingView = null
    if (data.drawings.length > 0) {
      if (switching) pendingView = data.drawings
      else showDrawings(data.drawings)
      const list = data.drawings
      void nextTick(() => o.drawings.restoreDrawings(list))
    } else {
      o.drawings.clearAllTools()
    }
    if (switching) o.timeframe.value = tf
    o.emitIndicatorsStatus()
  }

  const handlers: BusHandlers = {
    'chart:get-state': (p) => {
      if (mine(p)) bus.emit('chart:state-response', { chartId: o.chartId(), templateData: state() })
    },
    'chart:ready': (p) => {
      if (!mine(p) || !pendingView) return
      const drawings = pendingView
      pendingView = null
      showDrawings(drawings)
    },
    'chart:apply-template': (p) => {
      if (!mine(p)) return
      const data = readTemplateData(p.templateData)
      if (data) applyTemplate(data)
    },
  }

  watch(o.drawings.revision, () => bus.emit('chart:drawings-changed', { chartId: o.chartId() }))

  // The default of this chart's own fetch: another chart's answer may fill the window's list meanwhile.
  const templates = useChartTemplates()
  watch(o.isReady, async (ready) => {
    if (!ready) return
    const code = o.symbolCode.value
    try {
      const list = await templates.fetchTemplates(code)
      const preset = list.find((t) => t.is_default && t.symbol === code)
      if (preset && code === o.symbolCode.value) applyTemplate(preset.template_data)
    } catch (e) {
      log.error('Failed to auto-load default template:', e)
    }
  })

  onMounted(() => {
    bus.onEach(handlers)
  })
  onBeforeUnmount(() => {
    bus.offEach(handlers)
  })
  return { applyTemplate }
}
