import {
  CandlestickSeries,
  LineStyle,
  MismatchDirection,
  createChart,
  type BarsInfo,
  type ChartOptions,
  type DeepPartial,
  type IChartApi,
  type IPriceLine,
  type ISeriesApi,
  type LogicalRange,
  type LogicalRangeChangeEventHandler,
  type Time,
} from 'lightweight-charts'
import { getCurrentInstance, getCurrentScope, onScopeDispose, onUnmounted, ref, shallowRef, watch, type Ref } from 'vue'
import { log, useThemeStore } from '@/core'
import { candleToBar, countdownTitle, type CandleLike } from './candleBars'
import { CANDLE_SERIES_OPTIONS, COUNTDOWN_LINE_COLOR, chartAppearance } from './chartTheme'

export type ChartInitOptions = DeepPartial<ChartOptions>
export type CandleSeries = ISeriesApi<'Candlestick', Time>

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

/** Deep merge of plain option objects; `over` wins. */
export function mergeOptions<T>(base: T, over: unknown): T {
  if (!isObject(base) || !isObject(over)) return (over === undefined ? base : over) as T
  const out: Record<string, unknown> = { ...base }
  for (const [k, v] of Object.entries(over)) out[k] = isObject(out[k]) && isObject(v) ? mergeOptions(out[k], v) : v
  return out as T
}

// Far past any real bar index: a search from there lands on the last bar.
const PAST_LAST_INDEX = Number.MAX_SAFE_INTEGER

/** One chart with exactly one candlestick series in the given container. */
export function useChart(container: Ref<HTMLElement | null>) {
  const theme = useThemeStore()
  const chart = shallowRef<IChartApi | null>(null)
  const candleSeries = shallowRef<CandleSeries | null>(null)
  const isInitialized = ref(false)
  let extraOptions: ChartInitOptions = {}
  let countdownLine: IPriceLine | null = null
  let digits = CANDLE_SERIES_OPTIONS.priceFormat.precision

  function initChart(options: ChartInitOptions = {}): void {
    const el = container.value
    if (!el || chart.value) return
    extraOptions = options
    let created: IChartApi
    try {
      created = createChart(el, mergeOptions(chartAppearance(theme.isDarkMode), options))
    } catch (e) {
      log.error('❌ Failed to create chart', e)
      return
    }
    try {
      try {
        candleSeries.value = created.addSeries(CandlestickSeries, { ...CANDLE_SERIES_OPTIONS })
      } catch (e) {
        log.error('❌ Error creating candlestick series:', e)
        throw e
      }
      chart.value = created
      isInitialized.value = true
    } catch (e) {
      log.error('❌ Error initializing chart:', e)
      created.remove()
    }
  }

  function setData(candles: readonly CandleLike[]): void {
    try {
      candleSeries.value?.setData(candles.map(candleToBar))
    } catch (e) {
      log.error('❌ Error setting chart data:', e)
    }
  }

  function updateCandle(candle: CandleLike): void {
    try {
      candleSeries.value?.update(candleToBar(candle))
    } catch (e) {
      log.error('❌ Error updating candle:', e)
    }
  }

  function addCandle(candle: CandleLike): void {
    try {
      candleSeries.value?.update(candleToBar(candle))
    } catch (e) {
      log.error('❌ Error adding candle:', e)
    }
  }

  /** Time in seconds of the newest bar on the chart, or null without bars. */
  function lastBarTime(): number | null {
    const bar = candleSeries.value?.dataByIndex(PAST_LAST_INDEX, MismatchDirection.NearestLeft)
    return bar ? (bar.time as number) : null
  }

  const fitContent = () => chart.value?.timeScale().fitContent()

  function autoscalePriceOnly(): void {
    const c = chart.value
    if (!c) return
    try {
      const range = c.timeScale().getVisibleRange()
      c.priceScale('right').applyOptions({ autoScale: true })
      if (range) c.timeScale().setVisibleRange(range)
      else c.timeScale().fitContent()
    } catch (e) {
      log.error('❌ Error autoscaling price:', e)
      c.timeScale().fitContent()
    }
  }

  const scrollToRealtime = () => chart.value?.timeScale().scrollToRealTime()
  const resetZoom = () => chart.value?.timeScale().resetTimeScale()
  const resize = (width: number, height: number) => chart.value?.resize(width, height)
  const applyOptions = (options: ChartInitOptions) => chart.value?.applyOptions(options)

  function applyTheme(): void {
    chart.value?.applyOptions(mergeOptions(chartAppearance(theme.isDarkMode), extraOptions))
  }

  function removeCountdownLine(): void {
    if (!countdownLine) return
    try {
      candleSeries.value?.removePriceLine(countdownLine)
    } catch {
      // the series may already be gone with its chart
    }
    countdownLine = null
  }

  function updatePriceLineTitle(price: number, text: string): void {
    const series = candleSeries.value
    if (!series) return
    try {
      const title = countdownTitle(price, digits, text)
      // Moved in place at each tick rather than made anew.
      if (countdownLine) countdownLine.applyOptions({ price, title })
      else
        countdownLine = series.createPriceLine({
          price,
          color: COUNTDOWN_LINE_COLOR,
          lineWidth: 1,
          lineStyle: LineStyle.Dashed,
          axisLabelVisible: true,
          title,
        })
    } catch (e) {
      log.error('❌ Error updating price line:', e)
    }
  }

  function updatePriceFormat(symbolDigits: number): void {
    digits = symbolDigits
    candleSeries.value?.applyOptions({ priceFormat: { type: 'price', precision: symbolDigits, minMove: 1 / 10 ** symbolDigits } })
  }

  const subscribeVisibleRangeChange = (handler: LogicalRangeChangeEventHandler) =>
    chart.value?.timeScale().subscribeVisibleLogicalRangeChange(handler)
  const unsubscribeVisibleRangeChange = (handler: LogicalRangeChangeEventHandler) =>
    chart.value?.timeScale().unsubscribeVisibleLogicalRangeChange(handler)

  const getBarsInfo = (range: LogicalRange): BarsInfo<Time> | null => candleSeries.value?.barsInLogicalRange(range) ?? null

  function destroy(): void {
    removeCountdownLine()
    chart.value?.remove()
    chart.value = null
    candleSeries.value = null
    isInitialized.value = false
  }

  watch(() => theme.currentThemeId, applyTheme)
  // After the owner's own unmount work, which may still need the chart.
  if (getCurrentInstance()) onUnmounted(destroy)
  else if (getCurrentScope()) onScopeDispose(destroy)

  return {
    chart,
    candleSeries,
    isInitialized,
    initChart,
    setData,
    updateCandle,
    addCandle,
    lastBarTime,
    fitContent,
    autoscalePriceOnly,
    scrollToRealtime,
    resetZoom,
    resize,
    applyOptions,
    applyTheme,
    updatePriceLineTitle,
    updatePriceFormat,
    subscribeVisibleRangeChange,
    unsubscribeVisibleRangeChange,
    getBarsInfo,
    destroy,
  }
}

export type UseChart = ReturnType<typeof useChart>
