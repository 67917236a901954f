import { computed, type Ref, type ShallowRef } from 'vue'
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts'
import { bus, type BusHandlers } from '@/core'
import { useLiveTrading } from '@/trading/live'
import { useMarketDataStore } from '@/trading/market'
import { useOrderStore } from '@/trading/positions'
import { useAlertLines } from './useAlertLines'
import { useAskBidLines } from './useAskBidLines'
import { useChartContextMenu } from './useChartContextMenu'
import { useOrderLines } from './useOrderLines'
import { usePositionLines } from './usePositionLines'
import { useTradeLineToggles } from './useTradeLineToggles'

export interface ChartLinesOptions {
  chartId: () => number
  chart: ShallowRef<IChartApi | null>
  series: ShallowRef<ISeriesApi<SeriesType> | null>
  symbolCode: () => string
  isReady: Ref<boolean>
}

/** The symbol's current price: its `current`, else the middle of bid and ask. */
export function currentPriceOf(record: { current?: number; bid?: number; ask?: number } | undefined): number | null {
  if (!record) return null
  if (record.current) return record.current
  if (record.bid && record.ask) return (record.bid + record.ask) / 2
  return null
}

/**
 * Every line a chart draws for trading objects, the switches that show them,
 * the chart's context menu and the bus events that drive them.
 */
export function useChartLines(o: ChartLinesOptions) {
  const live = useLiveTrading()
  const orderStore = useOrderStore()
  const market = useMarketDataStore()
  const { showPositions, showOrders } = useTradeLineToggles()
  const isReady = () => o.isReady.value

  const positions = usePositionLines({
    chart: o.chart,
    series: o.series,
    symbolCode: o.symbolCode,
    positions: () => live.openPositions.value.filter((p) => p.symbol_code === o.symbolCode() && !p.closed_at),
    isReady,
    show: () => showPositions.value,
    currentPrice: () => currentPriceOf(market.getPrice(o.symbolCode())),
  })
  const orders = useOrderLines({
    chart: o.chart,
    series: o.series,
    symbolCode: o.symbolCode,
    orders: () => orderStore.pendingOrders.filter((order) => (order.symbol_code ?? order.symbol) === o.symbolCode()),
    isReady,
    show: () => showOrders.value,
  })
  const alerts = useAlertLines(o.chart, o.series)
  const askBid = useAskBidLines({ series: o.series, symbolCode: o.symbolCode, isReady })
  const menu = useChartContextMenu({ showAskBid: askBid.showAskBidLines, showPositions, showOrders })

  const mine = (p: { chartId?: unknown } | undefined) => Number(p?.chartId) === o.chartId()

  const handlers: BusHandlers = {
    'chart:show-position-lines': (p) => {
      const ticket = (p?.position as { ticket?: unknown } | undefined)?.ticket
      if (mine(p) && ticket !== undefined && ticket !== null) positions.expandPosition(ticket as number)
    },
    'chart:toggle-alert-lines': async (p) => {
      if (!mine(p)) return
      const code = o.symbolCode()
      if (p.enabled === true && code) await alerts.showAlertsForSymbol(code)
      else alerts.hideAlertLines()
      bus.emit('chart:alert-lines-status', { chartId: o.chartId(), enabled: alerts.isVisible.value })
    },
    'alert:created': (p) => alerts.onAlertCreated(p?.alert),
    'alert:updated': (p) => alerts.onAlertUpdated(p?.alert),
    'alert:deleted': (p) => alerts.onAlertDeleted(p?.alertId),
    'alert:triggered': (p) => alerts.onAlertTriggered(p?.alert),
  }

  function attach(): void {
    bus.onEach(handlers)
  }

  /** Lines and listeners go, in the order the chart takes itself down. */
  function detach(): void {
    positions.clearAllPositionLines()
    orders.clearAllOrderLines()
    askBid.removeAskBidLines()
    alerts.dispose()
    bus.offEach(handlers)
  }

  return {
    positions,
    orders,
    alerts,
    askBid,
    showPositions,
    showOrders,
    menuItems: computed(() => menu.items.value),
    /** A symbol switch starts: the old symbol's prices go. */
    onSwitchStart: askBid.removeAskBidLines,
    /** The new symbol is loaded and subscribed. */
    onSwitched: (code: string) => alerts.refreshForSymbol(code),
    attach,
    detach,
  }
}

export type ChartLines = ReturnType<typeof useChartLines>
