import { markRaw, onScopeDispose, getCurrentScope, ref, type Ref } from 'vue'
import type { IChartApi } from 'lightweight-charts'
import { log } from '@/core'
import { detachIndicator, hasVolumeTables, recordVolume, type SourceSeries } from './apply'
import type { IndicatorTarget, VolumeCandle } from './definition'
import { indicatorOf } from './registry'
import { createOverlayPresets, createPanelPresets, serializePreset, type IndicatorPreset, type SerializedIndicator } from './presets'

export interface ActiveIndicator {
  id: string
  name: string
}

// Panes under the candles share the height below a main pane that keeps most of it.
const mainPaneShare = (panels: number) => Math.max(2, panels * 1.5)

const isSeries = (v: unknown): v is SourceSeries => typeof (v as { seriesType?: unknown })?.seriesType === 'function'
const isOverlay = (v: unknown): v is { remove(): void } => typeof (v as { remove?: unknown })?.remove === 'function'

/** Switches, reconfigures, re-applies, saves and restores one chart's indicators. */
export function useChartIndicators(
  chart: Ref<IChartApi | null>,
  series: Ref<SourceSeries | null>,
  candles: () => readonly VolumeCandle[],
) {
  const overlayIndicators = ref<IndicatorPreset[]>(createOverlayPresets())
  const panelIndicators = ref<IndicatorPreset[]>(createPanelPresets())
  const rebuildTimers = new Map<IndicatorPreset, ReturnType<typeof setTimeout>>()

  const all = () => [...overlayIndicators.value, ...panelIndicators.value]
  const byType = (type: string) => all().find((p) => p.type === type)

  function layoutPanes(c: IChartApi): void {
    const panes = c.panes()
    if (panes.length > 1) panes[0].setStretchFactor(mainPaneShare(panes.length - 1))
  }

  function apply(p: IndicatorPreset): void {
    const c = chart.value
    const s = series.value
    if (!c || !s) return
    try {
      const def = indicatorOf(p.type)
      if (!def) throw new Error(`unknown indicator type ${p.type}`)
      const target: IndicatorTarget = { chart: c, source: s, candles }
      const made = def.apply(target, { ...p.options })
      p.instance = made && typeof made === 'object' ? markRaw(made) : made
      if (def.pane) layoutPanes(c)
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
      else if (isSeries(inst)) {
        detachIndicator(inst)
        c?.removeSeries(inst)
      } else if (isOverlay(inst)) inst.remove()
      else if (typeof inst === 'object') {
        detachIndicator(inst)
        for (const s of Object.values(inst as Record<string, unknown>)) if (isSeries(s)) c?.removeSeries(s)
      }
      if (c && indicatorOf(p.type)?.pane) layoutPanes(c)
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
    const delay = indicatorOf(type)?.rebuildAfterMs
    if (delay === undefined) {
      apply(p)
      return true
    }
    // Built again shortly after, unless switched off (or on again) meanwhile.
    clearTimeout(rebuildTimers.get(p))
    rebuildTimers.set(p, setTimeout(() => {
      rebuildTimers.delete(p)
      if (p.enabled && !p.instance) apply(p)
    }, delay))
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

  const takesVolumes = (p: IndicatorPreset) => p.instance !== null && indicatorOf(p.type)?.track !== undefined

  /** A forming or closed candle's volume, before the candle reaches the series. */
  function trackCandle(candle: VolumeCandle): void {
    const s = series.value
    const v = Number(candle.v)
    if (!s || !Number.isFinite(v)) return
    const time = candle.ts / 1000
    recordVolume(s, time, v)
    for (const p of all()) if (p.instance) indicatorOf(p.type)?.track?.(p.instance, time, v)
  }

  /** A whole candle list's volumes, before the list replaces the series' bars. */
  function trackCandles(list: readonly VolumeCandle[]): void {
    const s = series.value
    if (!s || (!hasVolumeTables(s) && !all().some(takesVolumes))) return
    for (const c of list) trackCandle(c)
  }

  function dispose(): void {
    for (const t of rebuildTimers.values()) clearTimeout(t)
    rebuildTimers.clear()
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
