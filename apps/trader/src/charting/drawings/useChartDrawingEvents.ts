import { onMounted, onUnmounted, toValue, watch, nextTick, type MaybeRefOrGetter, type Ref } from 'vue'
import { bus as windowBus, type BusHandlers, type CrossBus } from '@/core'
import type { ChartDrawings } from './useChartDrawings'

/** Creating the manager again this long after mount catches a chart whose first candles came early. */
export const LINE_MANAGER_DELAY_MS = 1000

type Bus = Pick<CrossBus, 'on' | 'off' | 'emit' | 'onEach' | 'offEach'>

/**
 * The chart's side of its drawings: creates the manager at the first candles
 * and 1000 ms after mount, takes the toolbar's drawing events addressed to this
 * chart and reports every change of the selected drawing.
 */
export function useChartDrawingEvents(options: {
  chartId: MaybeRefOrGetter<number>
  drawings: ChartDrawings
  /** True once the chart shows its first candles. */
  isReady: Ref<boolean>
  bus?: Bus
}): void {
  const { drawings, isReady } = options
  const bus = options.bus ?? windowBus
  const mine = (payload: unknown) => (payload as { chartId?: unknown } | null)?.chartId === toValue(options.chartId)
  let timer: ReturnType<typeof setTimeout> | null = null

  const handlers: BusHandlers = {
    'chart:activate-drawing-tool': (p) => {
      if (mine(p) && typeof p.toolId === 'string') drawings.activateTool(p.toolId)
    },
    'chart:stop-brush': (p) => {
      if (mine(p)) drawings.stopBrush()
    },
    'chart:delete-selected-tool': (p) => {
      if (mine(p)) drawings.deleteSelectedTool()
    },
  }

  watch(isReady, (ready) => {
    if (ready) nextTick(() => drawings.initLineManager())
  }, { immediate: true })

  watch(drawings.selectedToolId, (id) => {
    bus.emit('chart:tool-selected', { chartId: toValue(options.chartId), hasSelection: id !== null })
  })

  onMounted(() => {
    bus.onEach(handlers)
    timer = setTimeout(() => {
      timer = null
      if (isReady.value) drawings.initLineManager()
    }, LINE_MANAGER_DELAY_MS)
  })

  onUnmounted(() => {
    if (timer !== null) clearTimeout(timer)
    bus.offEach(handlers)
    drawings.stopSelectionMonitoring()
  })
}
