import { markRaw, onScopeDispose, getCurrentScope, ref, type Ref } from 'vue'
import type { IChartApi } from 'lightweight-charts'
import { log } from '@/core'
import {
  applyATR,
  applyBollingerBands,
  applyEMA,
  applyMACD,
  applyOBV,
  applyRSI,
  applySMA,
  applyStochastic,
  applyVolume,
  applyWMA,
  detachIndicator,
  hasVolumeTables,
  recordVolume,
  setObvIndicatorData,
  setVolumeIndicatorData,
  type SourceSeries,
} from './apply'
import { createTradingSessionsIndicator, createVolumeProfileIndicator, TradingSessionsOverlay, VolumeProfileOverlay } from '../overlays'
import {
  PANE_TYPES,
  createOverlayPresets,
  createPanelPresets,
  serializePreset,
  type IndicatorPreset,
  type SerializedIndicator,
} from './presets'

/** A candle as the chart holds it: `ts` in ms and its volume. */
export interface VolumeCandle {
  ts: number
  v?: number
}

export interface ActiveIndicator {
  id: string
  name: string
}

/** Time between taking the sessions down and putting them back after a settings change. */
export const SESSIONS_REBUILD_MS = 150

// Panes under the candles share the height below a main pane that keeps most of it.
const mainPaneShare = (panels: number) => Math.max(2, panels * 1.5)

const isSeries = (v: unknown): v is SourceSeries => typeof (v as { seriesType?: unknown })?.seriesType === 'function'

/** Switches, reconfigures, re-applies, saves and restores one chart's indicators. */
export function useChartIndicators(
  chart: Ref<IChartApi | null>,
  series: Ref<SourceSeries | null>,
  candles: () => readonly VolumeCandle[],
) {
  const overlayIndicators = ref<IndicatorPreset[]>(createOverlayPresets())
  const panelIndicators = ref<IndicatorPreset[]>(createPanelPresets())
  let sessionsTimer: ReturnType<typeof setTimeout> | undefined

  const all = () => [...overlayIndicators.value, ...panelIndicators.value]
  const byType = (type: string) => all().find((p) => p.type === type)

  const volumeRecords = () => candles().map((c) => ({ time: c.ts / 1000, volume: c.v }))

  function layoutPanes(c: IChartApi): void {
    const panes = c.panes()
    if (panes.length > 1) panes[0].setStretchFactor(mainPaneShare(panes.length - 1))
  }

  function build(p: IndicatorPreset, c: IChartApi, s: SourceSeries): unknown {
    const options: Record<string, unknown> = { ...p.options }
    if (['rsi', 'macd', 'stochastic', 'atr'].includes(p.type)) options.overlay = true
    switch (p.type) {
      case 'sma': return applySMA(s, c, options)
      case 'ema': return applyEMA(s, c, options)
      case 'wma': return applyWMA(s, c, options)
      case 'bollinger': return applyBollingerBands(s, c, options)
      case 'rsi': return applyRSI(s, c, options)
      case 'macd': return applyMACD(s, c, options)
      case 'stochastic': return applyStochastic(s, c, options)
      case 'atr': return applyATR(s, c, options)
      case 'volume':
        setVolumeIndicatorData(s, volumeRecords())
        return applyVolume(s, c, options)
      case 'obv':
        setObvIndicatorData(s, volumeRecords())
        return applyOBV(s, c, options)
      case 'sessions':
        return createTradingSessionsIndicator(c, s, { showAsian: true, showEuropean: true, showNorthAmerican: true, ...options })
      case 'volumeProfile': {
        const profile = createVolumeProfileIndicator(c, s, { rowSize: 24, width: 15, ...options })
        profile.setVolumeData(candles().map((x) => ({ time: x.ts / 1000, volume: Number(x.v ?? 1) })))
        return profile
      }
      default:
        throw new Error(`unknown indicator type ${p.type}`)
    }
  }

  function apply(p: IndicatorPreset): void {
    const c = chart.value
    const s = series.value
    if (!c || !s) return
    try {
      const made = build(p, c, s)
      p.instance = made && typeof made === 'object' ? markRaw(made) : made
      if (PANE_TYPES.has(p.type)) layoutPanes(c)
    } catch (e) {
      log.error(`Error aplicando indicador ${p.name}:`, e)
      p.enabled = false
      p.instance = null
    }
  }

  function remove(p: IndicatorPreset): void {
    const inst = p.instance
    p.instance = null
    if (!inst) return
    const c = chart.value
    try {
      if (typeof inst === 'function') inst()
      else if (inst instanceof TradingSessionsOverlay || inst instanceof VolumeProfileOverlay) inst.remove()
      else if (isSeries(inst)) {
        detachIndicator(inst)
        c?.removeSeries(inst)
      } else if (typeof inst === 'object') {
        detachIndicator(inst)
        for (const s of Object.values(inst as Record<string, unknown>)) if (isSeries(s)) c?.removeSeries(s)
      }
      if (c && PANE_TYPES.has(p.type)) layoutPanes(c)
    } catch (e) {
      log.error(`Error removiendo indicador ${p.name}:`, e)
    }
  }

  function toggleIndicator(p: IndicatorPreset): void {
    if (p.enabled) apply(p)
    else remove(p)
  }

  function toggleIndicatorById(type: string): boolean {
    const p = overlayIndicators.value.find((x) => x.type === type) ?? panelIndicators.value.find((x) => x.type === type)
    if (!p) return false
    p.enabled = !p.enabled
    toggleIndicator(p)
    return p.enabled
  }

  const isIndicatorActive = (type: string) => all().some((p) => p.type === type && p.enabled)

  const getActiveIndicators = (): ActiveIndicator[] => all().filter((p) => p.enabled).map((p) => ({ id: p.type, name: p.name }))

  function updateIndicatorConfig(type: string, config: Record<string, unknown>): boolean {
    const p = byType(type)
    if (!p || !p.enabled) return false
    p.options = { ...p.options, ...config }
    remove(p)
    if (type === 'sessions') {
      // Built again shortly after, unless switched off (or on again) meanwhile.
      clearTimeout(sessionsTimer)
      sessionsTimer = setTimeout(() => {
        if (p.enabled && !p.instance) apply(p)
      }, SESSIONS_REBUILD_MS)
    } else {
      apply(p)
    }
    return true
  }

  function clearAllIndicators(): void {
    for (const p of all()) {
      if (!p.enabled) continue
      p.enabled = false
      remove(p)
    }
  }

  function reapplyIndicators(): void {
    for (const p of all()) {
      if (!p.enabled) continue
      remove(p)
      apply(p)
    }
  }

  const serializeIndicators = (): SerializedIndicator[] => all().filter((p) => p.enabled).map(serializePreset)

  function applySerializedIndicators(list: readonly unknown[]): void {
    clearAllIndicators()
    for (const entry of Array.isArray(list) ? list : []) {
      const e = entry as Partial<SerializedIndicator> | null
      if (!e || typeof e !== 'object' || typeof e.type !== 'string' || e.enabled === false) continue
      const p = overlayIndicators.value.find((x) => x.type === e.type) ?? panelIndicators.value.find((x) => x.type === e.type)
      if (!p) continue
      if (e.options && typeof e.options === 'object' && !Array.isArray(e.options)) p.options = { ...p.options, ...e.options }
      if (p.enabled) remove(p)
      p.enabled = true
      apply(p)
    }
  }

  function profileOverlay(): VolumeProfileOverlay | null {
    const inst = byType('volumeProfile')?.instance
    return inst instanceof VolumeProfileOverlay ? inst : null
  }

  /** A forming or closed candle's volume, before the candle reaches the series. */
  function trackCandle(candle: VolumeCandle): void {
    const s = series.value
    const v = Number(candle.v)
    if (!s || !Number.isFinite(v)) return
    recordVolume(s, candle.ts / 1000, v)
    profileOverlay()?.addVolumeData(candle.ts / 1000, v)
  }

  /** A whole candle list's volumes, before the list replaces the series' bars. */
  function trackCandles(list: readonly VolumeCandle[]): void {
    const s = series.value
    if (!s || (!hasVolumeTables(s) && !profileOverlay())) return
    for (const c of list) trackCandle(c)
  }

  function dispose(): void {
    clearTimeout(sessionsTimer)
  }

  if (getCurrentScope()) onScopeDispose(dispose)

  return {
    overlayIndicators,
    panelIndicators,
    toggleIndicator,
    toggleIndicatorById,
    isIndicatorActive,
    getActiveIndicators,
    updateIndicatorConfig,
    clearAllIndicators,
    reapplyIndicators,
    serializeIndicators,
    applySerializedIndicators,
    trackCandle,
    trackCandles,
    dispose,
  }
}

export type UseChartIndicators = ReturnType<typeof useChartIndicators>
