import { watch, type ShallowRef } from 'vue'
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts'
import { log, $toastError, $toastSuccess, useAuthStore } from '@/core'
import { useOrderStore, type OrderRecord } from '@/trading/positions'
import { DASHED, SOLID } from './DraggablePriceLine'
import { LEVEL_COLORS, LEVEL_NAMES, createTradeLineSet, plainLevelTitle, type Level, type TradeLineDrop, type TradeLineItem } from './tradeLineSet'
import { isSellOrder, isWorkingOrder, numberOf, orderEntryPrice, orderKind } from './tradeRecords'
import { INVALID_LEVEL_TITLE, levelSideError, levelText } from './usePositionLines'

const ORDER_LEVEL_ERRORS: Record<Level, Record<'buy' | 'sell', string>> = {
  sl: {
    buy: 'Stop Loss para BUY debe estar debajo del precio de entrada',
    sell: 'Stop Loss para SELL debe estar encima del precio de entrada',
  },
  tp: {
    buy: 'Take Profit para BUY debe estar encima del precio de entrada',
    sell: 'Take Profit para SELL debe estar debajo del precio de entrada',
  },
}

export interface OrderLinesOptions {
  chart: ShallowRef<IChartApi | null>
  series: ShallowRef<ISeriesApi<SeriesType> | null>
  symbolCode: () => string
  /** Pending orders of the chart's symbol (terminal ones are left out here). */
  orders: () => readonly OrderRecord[]
  isReady: () => boolean
  show: () => boolean
}

export function orderEntryTitle(order: Pick<OrderRecord, 'type' | 'side'>, entry: number): string {
  const kind = orderKind(order.type).toUpperCase().replace('_', ' ')
  return `${kind} ${isSellOrder(order.side) ? 'SELL' : 'BUY'} ${entry.toFixed(5)}`
}

/** Entry, stop-loss and take-profit lines of the working orders on one chart. */
export function useOrderLines(o: OrderLinesOptions) {
  const auth = useAuthStore()
  const store = useOrderStore()

  function toItem(order: OrderRecord): TradeLineItem {
    const entry = orderEntryPrice(order)
    return {
      id: Number(order.id),
      buy: !isSellOrder(order.side),
      entry,
      entryTitle: entry === null ? '' : orderEntryTitle(order, entry),
      stopLoss: numberOf(order.stop_loss),
      takeProfit: numberOf(order.take_profit),
      trailing: null,
      drawnKey: JSON.stringify([entry, order.stop_loss, order.take_profit, order.status, order.type]),
    }
  }

  async function onDrop({ item, level, price, line, drawnAt }: TradeLineDrop): Promise<void> {
    if (item.entry !== null) {
      const error = levelSideError(ORDER_LEVEL_ERRORS, level, item.buy, price, item.entry)
      if (error) {
        $toastError(error, INVALID_LEVEL_TITLE)
        line.setPrice(drawnAt)
        return
      }
    }
    const accountId = auth.loggedUser?.id
    if (accountId === undefined || accountId === null) {
      $toastError('User not authenticated', 'Error')
      return
    }
    const text = levelText(price)
    try {
      await store.modifyOrder(item.id, accountId, level === 'sl' ? { stop_loss: text } : { take_profit: text })
      line.applyOptions({ color: LEVEL_COLORS[level].set, lineStyle: SOLID, title: plainLevelTitle(level, price) })
      $toastSuccess(`${LEVEL_NAMES[level]} updated to ${text}`, 'Updated')
    } catch (e) {
      log.error('Error modifying order SL/TP:', e)
      $toastError((e instanceof Error && e.message) || 'Failed to update order SL/TP')
    }
  }

  const set = createTradeLineSet({
    chart: () => o.chart.value,
    series: () => o.series.value,
    items: () => o.orders().filter((order) => isWorkingOrder(order.status)).map(toItem),
    isReady: o.isReady,
    show: o.show,
    entryStyle: DASHED,
    levelTitle: (_item, level, price) => plainLevelTitle(level, price),
    onDrop: (drop) => void onDrop(drop),
    removeError: 'Error removing order line:',
  })

  watch(() => [o.orders(), o.show(), o.isReady(), o.symbolCode()], set.sync, { immediate: true })

  return {
    expandedOrderId: set.expandedId,
    clearAllOrderLines: set.clearAll,
    linesOf: set.linesOf,
    toggleOrder: set.toggle,
  }
}

export type OrderLines = ReturnType<typeof useOrderLines>
