import { ref, shallowRef, triggerRef, type ShallowRef } from 'vue'
import type { IChartApi, ISeriesApi, SeriesType } from 'lightweight-charts'
import { AlertCondition, AlertStatus, AlertTriggerMode, useAlertsStore, type PriceAlert } from '@/trading/alerts'
import { DASHED, DraggablePriceLine } from './DraggablePriceLine'
import { numberOf } from './tradeRecords'

/** A drop is saved this long after it, unless the line is dropped again meanwhile. */
export const ALERT_SAVE_DELAY_MS = 300
/** How long a triggered alert's line flashes before it goes or calms down. */
export const ALERT_FLASH_MS = 500
export const ALERT_FLASH_COLOR = '#FFFFFF'

export function alertLook(condition: unknown): { color: string; mark: string } {
  const c = Number(condition)
  if (c === AlertCondition.CROSS_UP) return { color: '#10B981', mark: '▲' }
  if (c === AlertCondition.CROSS_DOWN) return { color: '#EF4444', mark: '▼' }
  return { color: '#F59E0B', mark: '⬍' }
}

export function alertLineTitle(alert: Pick<PriceAlert, 'name' | 'condition'>, target: number): string {
  return `🔔 ${alertLook(alert.condition).mark} ${alert.name || 'Alert'}: ${target.toFixed(4)}`
}

// The brief title a dropped line shows until the saved alert comes back.
export function droppedAlertTitle(alert: Pick<PriceAlert, 'name' | 'condition'>, price: number): string {
  return `${alert.name || `${alertLook(alert.condition).mark} Alert`}: ${price.toFixed(4)}`
}

type AlertLike = Partial<PriceAlert> & { alert_id?: unknown }

const idOf = (alert: AlertLike | null | undefined): number | null => {
  const id = Number(alert?.id ?? alert?.alert_id)
  return Number.isFinite(id) ? id : null
}

/** One draggable line per active price alert of the chart's symbol. */
export function useAlertLines(chart: ShallowRef<IChartApi | null>, series: ShallowRef<ISeriesApi<SeriesType> | null>) {
  const store = useAlertsStore()
  const isVisible = ref(false)
  const alertLines = shallowRef(new Map<number, DraggablePriceLine>())
  let code: string | null = null
  const saves = new Map<number, { timer: ReturnType<typeof setTimeout>; price: number }>()
  const flashes = new Map<number, ReturnType<typeof setTimeout>>()
  let showToken = 0

  function removeAlertLine(id: number): void {
    const line = alertLines.value.get(id)
    clearTimeout(flashes.get(id))
    flashes.delete(id)
    if (!line) return
    line.remove()
    alertLines.value.delete(id)
    triggerRef(alertLines)
  }

  function clearAllLines(): void {
    for (const line of alertLines.value.values()) line.remove()
    for (const t of flashes.values()) clearTimeout(t)
    flashes.clear()
    alertLines.value.clear()
    triggerRef(alertLines)
  }

  function save(id: number, price: number): void {
    saves.delete(id)
    void store.updateAlert(id, { target_price: price.toFixed(4) })
  }

  function scheduleSave(id: number, price: number): void {
    clearTimeout(saves.get(id)?.timer)
    saves.set(id, { timer: setTimeout(() => save(id, price), ALERT_SAVE_DELAY_MS), price })
  }

  function draw(alert: AlertLike): void {
    const id = idOf(alert)
    const target = numberOf(alert.target_price)
    const s = series.value
    const c = chart.value
    if (id === null || target === null || !s || !c) return
    if (Number(alert.status) !== AlertStatus.ACTIVE || alertLines.value.has(id)) return
    const known = { name: alert.name, condition: alert.condition } as Pick<PriceAlert, 'name' | 'condition'>
    const line: DraggablePriceLine = new DraggablePriceLine(s, c, {
      price: target,
      color: alertLook(alert.condition).color,
      lineWidth: 1,
      lineStyle: DASHED,
      title: alertLineTitle(known, target),
      axisLabelVisible: true,
      draggable: true,
      onDragEnd: (price) => {
        line.setTitle(droppedAlertTitle(known, price))
        scheduleSave(id, price)
      },
    })
    alertLines.value.set(id, line)
    triggerRef(alertLines)
  }

  const ofCode = (alert: AlertLike) => code !== null && alert.symbol_code === code

  async function showAlertsForSymbol(symbolCode: string): Promise<void> {
    const token = ++showToken
    clearAllLines()
    code = symbolCode
    isVisible.value = true
    if (store.alerts.length === 0) await store.fetchAlerts()
    // A later show or a hide took over while the alerts loaded.
    if (token !== showToken || !isVisible.value) return
    for (const alert of store.alerts) if (ofCode(alert)) draw(alert)
  }

  function hideAlertLines(): void {
    showToken++
    clearAllLines()
    isVisible.value = false
    code = null
  }

  function refreshForSymbol(symbolCode: string): void {
    if (isVisible.value) void showAlertsForSymbol(symbolCode)
  }

  function onAlertCreated(alert: AlertLike | undefined): void {
    if (alert && isVisible.value && ofCode(alert)) draw(alert)
  }

  function onAlertUpdated(alert: AlertLike | undefined): void {
    const id = idOf(alert)
    if (!alert || id === null || !isVisible.value) return
    removeAlertLine(id)
    if (ofCode(alert)) draw(alert)
  }

  function onAlertDeleted(alertId: unknown): void {
    const id = Number(alertId)
    if (Number.isFinite(id)) removeAlertLine(id)
  }

  function onAlertTriggered(alert: AlertLike | undefined): void {
    const id = idOf(alert)
    const line = id === null ? undefined : alertLines.value.get(id)
    if (id === null || !line) return
    line.applyOptions({ color: ALERT_FLASH_COLOR, lineWidth: 2 })
    clearTimeout(flashes.get(id))
    flashes.set(
      id,
      setTimeout(() => {
        flashes.delete(id)
        const known = store.alerts.find((a) => a.id === id) ?? alert
        if (Number(known?.trigger_mode) === AlertTriggerMode.ONCE) removeAlertLine(id)
        else line.applyOptions({ color: alertLook(known?.condition).color, lineWidth: 1 })
      }, ALERT_FLASH_MS),
    )
  }

  /** Lines and timers go; a save still waiting is sent now rather than lost. */
  function dispose(): void {
    showToken++
    clearAllLines()
    for (const [id, pending] of [...saves]) {
      clearTimeout(pending.timer)
      save(id, pending.price)
    }
  }

  return {
    isVisible,
    alertLines,
    showAlertsForSymbol,
    hideAlertLines,
    clearAllLines,
    removeAlertLine,
    onAlertCreated,
    onAlertUpdated,
    onAlertDeleted,
    onAlertTriggered,
    refreshForSymbol,
    dispose,
  }
}

export type AlertLines = ReturnType<typeof useAlertLines>
