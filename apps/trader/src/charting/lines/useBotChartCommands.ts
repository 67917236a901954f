import { onBeforeUnmount, type ShallowRef } from 'vue'
import { createSeriesMarkers, type IPriceLine, type ISeriesApi, type ISeriesMarkersPluginApi, type LineWidth, type SeriesMarker, type SeriesType, type Time } from 'lightweight-charts'
import { bus, log, type BusHandler } from '@/core'
import { DASHED, DOTTED, SOLID, libraryLineStyle } from './DraggablePriceLine'

const BOT_BLUE = '#3B82F6'
const SHAPES = new Set(['arrowUp', 'arrowDown', 'circle', 'square'])

export interface BotChartCommandsOptions {
  chartId: () => number
  series: ShallowRef<ISeriesApi<SeriesType> | null>
  isReady: () => boolean
  indicators: { isIndicatorActive(type: string): boolean; toggleIndicatorById(type: string): boolean }
  /** After a bot switched an indicator on or off. */
  onIndicatorsChanged?: () => void
}

const text = (v: unknown) => (typeof v === 'string' ? v : '')
const styleOf = (v: unknown) => libraryLineStyle(v === 'dashed' ? DASHED : v === 'dotted' ? DOTTED : SOLID)
// Bots count time in epoch milliseconds like the server; the chart in seconds.
const chartTime = (v: unknown) => {
  const t = Number(v)
  return (t > 1e11 ? Math.floor(t / 1000) : t) as Time
}

/** The lines and markers running bots draw on one chart, from "chart:bot-command". */
export function useBotChartCommands(o: BotChartCommandsOptions) {
  const lines = new Map<string, IPriceLine>()
  let markers: SeriesMarker<Time>[] = []
  let markerApi: ISeriesMarkersPluginApi<Time> | null = null
  let markerSeries: ISeriesApi<SeriesType> | null = null

  function showMarkers(): void {
    const series = o.series.value
    if (!series) return
    if (markerSeries !== series) {
      markerApi = createSeriesMarkers(series, [])
      markerSeries = series
    }
    markerApi!.setMarkers(markers)
  }

  function clearMarkers(): void {
    markers = []
    markerApi?.setMarkers([])
  }

  function removeLine(id: string): void {
    const line = lines.get(id)
    if (!line) return
    lines.delete(id)
    o.series.value?.removePriceLine(line)
  }

  function clearAll(): void {
    for (const id of [...lines.keys()]) removeLine(id)
    clearMarkers()
  }

  function run(action: string, p: Record<string, unknown>): void {
    const series = o.series.value
    switch (action) {
      case 'addIndicator':
      case 'removeIndicator': {
        const type = text(p.type)
        if (!type || o.indicators.isIndicatorActive(type) === (action === 'addIndicator')) return
        o.indicators.toggleIndicatorById(type)
        o.onIndicatorsChanged?.()
        return
      }
      case 'drawLine': {
        const id = text(p.id)
        if (!id || !series) return
        removeLine(id)
        lines.set(
          id,
          series.createPriceLine({
            price: Number(p.price),
            color: text(p.color) || BOT_BLUE,
            lineWidth: 1 as LineWidth,
            lineStyle: styleOf(p.style),
            axisLabelVisible: true,
            title: text(p.label),
          }),
        )
        return
      }
      case 'updateLine': {
        const line = lines.get(text(p.id))
        if (!line) return
        const changes: Parameters<IPriceLine['applyOptions']>[0] = {}
        if (p.price !== undefined) changes.price = Number(p.price)
        if (p.color !== undefined) changes.color = text(p.color)
        if (p.label !== undefined) changes.title = text(p.label)
        line.applyOptions(changes)
        return
      }
      case 'removeLine':
        return removeLine(text(p.id))
      case 'addMarker': {
        const shape = text(p.shape)
        markers.push({
          time: chartTime(p.time),
          position: p.position === 'below' || p.position === 'belowBar' ? 'belowBar' : 'aboveBar',
          color: text(p.color) || BOT_BLUE,
          shape: (SHAPES.has(shape) ? shape : 'circle') as SeriesMarker<Time>['shape'],
          text: text(p.label),
        })
        markers.sort((a, b) => Number(a.time) - Number(b.time))
        return showMarkers()
      }
      case 'clearMarkers':
        return clearMarkers()
      case 'clearAll':
        return clearAll()
    }
  }

  const onCommand: BusHandler = (payload) => {
    if (Number(payload?.chartId) !== o.chartId() || !o.isReady()) return
    const action = text(payload.action)
    try {
      run(action, payload.params && typeof payload.params === 'object' ? (payload.params as Record<string, unknown>) : {})
    } catch (e) {
      log.warn('[Chart] Bot chart command failed:', action, e)
    }
  }

  bus.on('chart:bot-command', onCommand)
  onBeforeUnmount(() => {
    bus.off('chart:bot-command', onCommand)
    try {
      clearAll()
    } catch {
      // The chart is going away with its series.
    }
  })

  return { botLineIds: () => [...lines.keys()], botMarkers: () => markers, clearAll }
}

export type BotChartCommands = ReturnType<typeof useBotChartCommands>
