import { nextTick, ref, watch, type Ref } from 'vue'
import { useMarketData, type OhlcBar } from '@/trading/market'
import type { UseChart } from '../chart'

export const MINIMAP_CANDLES = 500

/** The minimap's price precision: the symbol's digits, at most 2. */
export const minimapPrecision = (digits: number) => Math.min(digits, 2)

/**
 * The minimap's own candles: a market-data instance of its own (riding the
 * window's connection), so its subscriptions never touch the main chart's.
 */
export function useMinimapData(o: { code: Ref<string>; timeframe: Ref<string>; digits: Ref<number>; chart: UseChart }) {
  const market = useMarketData({ autoConnect: false })
  const isReady = ref(false)
  let loaded: { code: string; timeframe: string } | null = null

  async function load(code: string, timeframe: string): Promise<void> {
    market.clearCandles(code, timeframe)
    if (!market.hasSnapshot(code, timeframe)) await market.loadSnapshot(code, timeframe, MINIMAP_CANDLES)
    market.subscribeCandles(code, timeframe)
    loaded = { code, timeframe }
  }

  function unload(): void {
    if (!loaded) return
    market.unsubscribeCandles(loaded.code, loaded.timeframe)
    loaded = null
  }

  function show(): void {
    if (!o.chart.isInitialized.value || !o.code.value) return
    const e = market.getCandleEntry(o.code.value, o.timeframe.value)
    const closed: readonly OhlcBar[] = e?.candles ?? []
    const forming = e?.currentCandle ?? null
    if (!isReady.value) {
      if (closed.length === 0) return
      o.chart.setData(forming ? [...closed, forming] : [...closed])
      isReady.value = true
      void nextTick(() => o.chart.fitContent())
      return
    }
    if (forming) o.chart.updateCandle(forming)
    else if (closed.length > 0) o.chart.setData([...closed])
  }

  watch(() => market.candles.value, show)
  watch(o.digits, (d) => {
    if (o.chart.chart.value) o.chart.updatePriceFormat(minimapPrecision(d))
  })

  watch([o.code, o.timeframe], ([code, timeframe], [oldCode, oldTimeframe]) => {
    if (code === oldCode && timeframe === oldTimeframe) return
    isReady.value = false
    unload()
    if (code) void load(code, timeframe)
  })

  return { isReady, load: () => (o.code.value ? load(o.code.value, o.timeframe.value) : Promise.resolve()), unload, show }
}
