import { ref, watch, type ShallowRef } from 'vue'
import type { ISeriesApi, LineWidth, SeriesType, IPriceLine } from 'lightweight-charts'
import { useMarketDataStore } from '@/trading/market'
import { log } from '@/core'
import { DASHED, libraryLineStyle } from './DraggablePriceLine'

export const ASK_COLOR = '#EF4444'
export const BID_COLOR = '#3B82F6'

export interface AskBidLinesOptions {
  series: ShallowRef<ISeriesApi<SeriesType> | null>
  symbolCode: () => string
  isReady: () => boolean
}

/** The symbol's live ask and bid as two lines; off on every chart until switched on. */
export function useAskBidLines(o: AskBidLinesOptions) {
  const market = useMarketDataStore()
  const showAskBidLines = ref(false)
  let drawn: { series: ISeriesApi<SeriesType>; ask: IPriceLine; bid: IPriceLine } | null = null

  function removeAskBidLines(): void {
    if (!drawn) return
    const { series, ask, bid } = drawn
    drawn = null
    try {
      series.removePriceLine(ask)
      series.removePriceLine(bid)
    } catch (e) {
      log.error('Error removing Ask/Bid lines:', e)
    }
  }

  const line = (series: ISeriesApi<SeriesType>, price: number, color: string, title: string) =>
    series.createPriceLine({ price, color, lineWidth: 1 as LineWidth, lineStyle: libraryLineStyle(DASHED), axisLabelVisible: true, title })

  function updateAskBidLines(): void {
    if (!showAskBidLines.value || !o.isReady()) return
    const series = o.series.value
    const record = market.getPrice(o.symbolCode())
    try {
      removeAskBidLines()
      if (!series || !record || !record.ask || !record.bid) return
      drawn = {
        series,
        ask: line(series, record.ask, ASK_COLOR, `Ask ${record.ask.toFixed(5)}`),
        bid: line(series, record.bid, BID_COLOR, `Bid ${record.bid.toFixed(5)}`),
      }
    } catch (e) {
      log.error('Error updating Ask/Bid lines:', e)
    }
  }

  watch(
    () => [market.prices, showAskBidLines.value, o.isReady()],
    () => (showAskBidLines.value ? updateAskBidLines() : removeAskBidLines()),
  )

  return { showAskBidLines, updateAskBidLines, removeAskBidLines }
}

export type AskBidLines = ReturnType<typeof useAskBidLines>
