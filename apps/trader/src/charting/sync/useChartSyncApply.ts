import { onBeforeUnmount, onMounted, type ComputedRef, type Ref } from 'vue'
import { bus, type BusHandler } from '@/core'
import type { ChartDrawings } from '../drawings'
import type { UseChartIndicators } from '../indicators'
import { isTimeframe, readDrawing, readTemplateData } from '../templates'

/** A chart's side of "chart:sync-incoming": it applies the changes of its own symbol. */
export function useChartSyncApply(o: {
  symbolCode: ComputedRef<string>
  symbolId: Ref<number>
  timeframe: Ref<string>
  indicators: UseChartIndicators
  drawings: ChartDrawings
  applyTemplate: (data: NonNullable<ReturnType<typeof readTemplateData>>) => void
  emitIndicatorsStatus: () => void
}): void {
  const isOn = (type: string) => o.indicators.isIndicatorActive(type)

  const onIncoming: BusHandler = (m) => {
    if (!m || m.symbol !== o.symbolCode.value || !o.symbolCode.value) return
    const p = (m.payload ?? {}) as Record<string, unknown>
    switch (m.action) {
      case 'state_update': {
        const data = readTemplateData(p)
        if (data) o.applyTemplate(data)
        break
      }
      case 'indicator_add':
        if (typeof p.type !== 'string') return
        // Ends on and freshly applied, whether it was on before or not.
        if (!o.indicators.toggleIndicatorById(p.type) && !isOn(p.type)) o.indicators.toggleIndicatorById(p.type)
        break
      case 'indicator_remove':
        if (typeof p.type === 'string' && isOn(p.type)) o.indicators.toggleIndicatorById(p.type)
        break
      case 'drawing_add': {
        const drawing = readDrawing(p)
        if (!drawing) return
        // Added beside the chart's own drawings, never in their place.
        const others = o.drawings.serializeDrawings().filter((d) => d.id === undefined || d.id !== drawing.id)
        o.drawings.restoreDrawings([...others, drawing])
        break
      }
      case 'drawing_remove':
        if (typeof p.id === 'string') o.drawings.removeTool(p.id)
        break
      case 'timeframe_change':
        if (isTimeframe(p.timeframe) && p.timeframe !== o.timeframe.value) o.timeframe.value = p.timeframe
        break
      case 'symbol_change': {
        const id = Number(p.symbolId)
        if (Number.isInteger(id) && id > 0 && id !== o.symbolId.value) o.symbolId.value = id
        break
      }
      default:
        return
    }
    o.emitIndicatorsStatus()
  }

  onMounted(() => bus.on('chart:sync-incoming', onIncoming))
  onBeforeUnmount(() => bus.off('chart:sync-incoming', onIncoming))
}
