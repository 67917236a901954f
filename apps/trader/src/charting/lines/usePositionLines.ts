import { watch, type ShallowRef } from 'vue'
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts'
import { log, $toastError, $toastSuccess, useAuthStore } from '@/core'
import { usePositionsApi, type PositionRecord } from '@/trading/positions'
import { SOLID } from './DraggablePriceLine'
import { LEVEL_COLORS, LEVEL_NAMES, createTradeLineSet, plainLevelTitle, type Level, type TradeLineDrop, type TradeLineItem } from './tradeLineSet'
import { isBuyPosition, moneyText, numberOf, profitAtLevel } from './tradeRecords'

export const INVALID_LEVEL_TITLE = 'Posición inválida'

const POSITION_LEVEL_ERRORS: Record<Level, Record<'buy' | 'sell', string>> = {
  sl: {
    buy: 'Stop Loss para BUY debe estar por debajo del precio actual',
    sell: 'Stop Loss para SELL debe estar por encima del precio actual',
  },
  tp: {
    buy: 'Take Profit para BUY debe estar por encima del precio actual',
    sell: 'Take Profit para SELL debe estar por debajo del precio actual',
  },
}

/**
 * The message refusing a level on the wrong side of `reference`, or null.
 * A stop loss must stand on the losing side, a take profit on the winning one; equal is wrong.
 */
export function levelSideError(errors: Record<Level, Record<'buy' | 'sell', string>>, level: Level, buy: boolean, price: number, reference: number): string | null {
  const below = price < reference
  const above = price > reference
  const ok = level === 'sl' ? (buy ? below : above) : buy ? above : below
  return ok ? null : errors[level][buy ? 'buy' : 'sell']
}

/** The level as the trading server takes it. */
export const levelText = (price: number) => price.toFixed(5)

export interface PositionLinesOptions {
  chart: ShallowRef<IChartApi | null>
  series: ShallowRef<ISeriesApi<SeriesType> | null>
  symbolCode: () => string
  /** Open positions of the chart's symbol. */
  positions: () => readonly PositionRecord[]
  isReady: () => boolean
  show: () => boolean
  currentPrice: () => number | null
}

function entryTitle(p: PositionRecord, buy: boolean): string {
  const qty = numberOf(p.qty)
  const pnl = numberOf(p.unrealized_pnl)
  return `${buy ? 'BUY' : 'SELL'} ${qty ?? p.qty}` + (pnl === null ? '' : ` ${moneyText(pnl)}`)
}

/** Entry, stop-loss, take-profit and trailing lines of the open positions on one chart. */
export function usePositionLines(o: PositionLinesOptions) {
  const auth = useAuthStore()
  const api = usePositionsApi()
  const records = new Map<number, PositionRecord>()

  function toItem(p: PositionRecord): TradeLineItem {
    const buy = isBuyPosition(p.side)
    const ts = p.ts_enabled ? numberOf(p.ts_price) : null
    return {
      id: Number(p.id),
      buy,
      entry: numberOf(p.avg_price),
      entryTitle: entryTitle(p, buy),
      stopLoss: numberOf(p.stop_loss),
      takeProfit: numberOf(p.take_profit),
      trailing: ts,
      drawnKey: JSON.stringify([p.stop_loss, p.take_profit, p.ts_price, p.ts_enabled, p.avg_price]),
    }
  }

  function levelTitle(item: TradeLineItem, level: Level, price: number): string {
    const p = records.get(item.id)
    const profit = p ? profitAtLevel(p, item.buy, price) : null
    return plainLevelTitle(level, price) + (profit === null ? '' : ` ≈${moneyText(profit)}`)
  }

  async function onDrop({ item, level, price, line, drawnAt }: TradeLineDrop): Promise<void> {
    const reference = o.currentPrice()
    if (reference !== null) {
      const error = levelSideError(POSITION_LEVEL_ERRORS, level, item.buy, price, reference)
      if (error) {
        $toastError(error, INVALID_LEVEL_TITLE)
        line.setPrice(drawnAt)
        return
      }
    }
    const record = records.get(item.id)
    const own = Number(record?.account_id)
    const signedIn = Number(auth.loggedUser?.id)
    const accountId = own > 0 ? own : Number.isFinite(signedIn) && signedIn > 0 ? signedIn : 0
    const text = levelText(price)
    try {
      await api.updateSlTp({ accountId, positionId: item.id, ...(level === 'sl' ? { stop_loss: text } : { take_profit: text }) })
      line.applyOptions({ color: LEVEL_COLORS[level].set, lineStyle: SOLID, title: plainLevelTitle(level, price) })
      $toastSuccess(`${LEVEL_NAMES[level]} updated to ${text}`, 'Updated')
    } catch (e) {
      log.error('Error updating SL/TP:', e)
      $toastError((e instanceof Error && e.message) || 'Failed to update SL/TP')
    }
  }

  const set = createTradeLineSet({
    chart: () => o.chart.value,
    series: () => o.series.value,
    items: () => {
      records.clear()
      return o.positions().map((p) => {
        records.set(Number(p.id), p)
        return toItem(p)
      })
    },
    isReady: o.isReady,
    show: o.show,
    entryStyle: SOLID,
    levelTitle,
    dragTitle: levelTitle,
    onDrop: (drop) => void onDrop(drop),
    removeError: 'Error removing line:',
  })

  watch(() => [o.positions(), o.show(), o.isReady(), o.symbolCode()], set.sync, { immediate: true })

  return {
    expandedPositionId: set.expandedId,
    expandPosition: (id: number | string) => set.expand(Number(id)),
    clearAllPositionLines: set.clearAll,
    linesOf: set.linesOf,
    sync: set.sync,
  }
}

export type PositionLines = ReturnType<typeof usePositionLines>
