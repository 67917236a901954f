import { log, $toastError, $toastInfo, $toastSuccess, $toastWarn, bus, useAuthStore, type AccountStatus } from '@/core'
import { usePositionsApi } from './usePositionsApi'
import { useOrderStore, type CloseAllPnl, type TrailingDistanceType } from './orderStore'
import type { PositionProtection } from './busEvents'
import type { PositionRow } from './orderDisplay'
import { closeAllOutcome, failureText } from './positionRules'
import type { PositionRecord } from './records'

/** What the positions actions need from the live store and the market stores. */
export interface PositionActionDeps {
  loadInitialPositions(list: PositionRecord[], since?: number): void
  /** Number of the last position push, read before a list is asked for. */
  positionEventSeq?(): number
  resetAccountData(): void
  setInitialMetrics(status: AccountStatus): void
  fetchAccountStatus(): Promise<AccountStatus>
  /** Id of the tradeable symbol with that code, if any. */
  symbolIdOf(code: string): number | undefined
}

export interface TrailingChoice {
  enabled: boolean
  distance: number | null
  distanceType: TrailingDistanceType
}

const listOf = (answer: unknown): PositionRecord[] | null => {
  if (Array.isArray(answer)) return answer as PositionRecord[]
  const positions = (answer as { positions?: unknown } | null)?.positions
  return Array.isArray(positions) ? (positions as PositionRecord[]) : null
}

const valueText = (v: number | null | undefined): string | undefined =>
  v === null || v === undefined || Number.isNaN(v) ? undefined : String(v)

/**
 * The positions widget's actions: the first load, show on chart, SL/TP,
 * trailing stop, closing one or several positions and reloading.
 */
export function usePositionActions(deps: PositionActionDeps) {
  const auth = useAuthStore()
  const api = usePositionsApi()
  const orders = useOrderStore()
  const userId = () => auth.loggedUser?.id

  // Each load keeps a counter so that an answer overtaken by a later request is dropped.
  let positionsRequest = 0
  let statusRequest = 0

  async function loadInitialPositions(): Promise<void> {
    const id = userId()
    if (id === undefined || id === null) {
      log.warn('User not authenticated')
      return
    }
    const mine = ++positionsRequest
    const since = deps.positionEventSeq?.()
    try {
      const answer = await api.getInitialOrders({ id })
      if (mine !== positionsRequest) return
      deps.loadInitialPositions(listOf(answer) ?? [], since)
    } catch (e) {
      if (mine === positionsRequest) log.error('Error loading initial positions:', e)
    }
  }

  async function loadAccountStatus(): Promise<void> {
    const mine = ++statusRequest
    try {
      const status = await deps.fetchAccountStatus()
      if (mine !== statusRequest) return
      deps.setInitialMetrics(status)
    } catch (e) {
      if (mine === statusRequest) log.error('Error loading account status:', e)
    }
  }

  async function open(): Promise<void> {
    deps.resetAccountData()
    await Promise.all([loadInitialPositions(), loadAccountStatus()])
  }

  // After a change, the open positions are read again; only a list replaces them.
  async function refreshPositions(): Promise<number | null> {
    const id = userId()
    if (id === undefined || id === null) return null
    const since = deps.positionEventSeq?.()
    const list = listOf(await api.getInitialOrders({ id }))
    if (!list) return null
    deps.loadInitialPositions(list, since)
    return list.length
  }

  function showOnChart(row: PositionRow): void {
    const p = row.original
    bus.emit('position:show-on-chart', {
      position: {
        ticket: row.ticket,
        symbol: row.symbol,
        symbolId: deps.symbolIdOf(row.symbol) ?? 1,
        entry_price: row.price,
        sl: row.sl,
        tp: row.tp,
        ts_price: p.ts_price,
        ts_enabled: p.ts_enabled,
        type: row.type,
        volume: row.volume,
        current_price: row.current_price,
      },
      accountId: userId() ?? 1,
    })
    $toastInfo(`Position #${row.ticket} shown on chart`, 'Position Displayed')
  }

  /** True when saved (the dialog closes). */
  async function saveSlTp(row: PositionRow, stopLoss: number | null, takeProfit: number | null): Promise<boolean> {
    const id = userId()
    if (id === undefined || id === null) {
      $toastError('User not authenticated')
      return false
    }
    const sl = valueText(stopLoss)
    const tp = valueText(takeProfit)
    try {
      await api.updateSlTp({ accountId: id, positionId: row.ticket, stop_loss: sl, take_profit: tp })
    } catch (e) {
      log.error('Error updating SL/TP:', e)
      $toastError(failureText(e, 'Failed to update SL/TP'))
      return false
    }
    const payload: PositionProtection = { positionId: Number(row.ticket) }
    if (sl !== undefined) payload.stopLoss = sl
    if (tp !== undefined) payload.takeProfit = tp
    bus.emit('position:sl-tp-updated', payload)
    $toastSuccess('SL/TP updated successfully')
    void refreshPositions().catch((e) => log.error('Error reloading positions:', e))
    return true
  }

  async function saveTrailingStop(row: PositionRow, choice: TrailingChoice): Promise<boolean> {
    const id = userId()
    if (id === undefined || id === null) {
      $toastError('User not authenticated')
      return false
    }
    let answer: unknown
    try {
      answer = await api.updateTrailingStop({
        accountId: id,
        positionId: row.ticket,
        enabled: choice.enabled,
        distance: choice.enabled ? valueText(choice.distance) : undefined,
        distance_type: choice.distanceType,
      })
    } catch (e) {
      log.error('Error updating trailing stop:', e)
      $toastError(failureText(e, 'Failed to update trailing stop'))
      return false
    }
    // The request function already unwraps the server's {data} envelope.
    const a = answer as { data?: { message?: unknown }; message?: unknown } | null
    const message = a?.data?.message ?? a?.message
    $toastSuccess(message ? String(message) : 'Trailing stop updated successfully', choice.enabled ? 'Trailing Activado' : 'Trailing Desactivado')
    void refreshPositions().catch((e) => log.error('Error reloading positions:', e))
    return true
  }

  async function closePosition(row: PositionRow): Promise<void> {
    try {
      await api.closeOrder({ positionId: row.ticket })
    } catch (e) {
      log.error('Error closing position:', e)
      $toastError(failureText(e, 'Failed to close position'))
      return
    }
    bus.emit('position:closed', { positionId: row.ticket })
    $toastSuccess(`Position #${row.ticket} closed successfully`, 'Position Closed')
    void refreshPositions().catch((e) => log.error('Error reloading positions:', e))
  }

  async function closeMany(pnl?: CloseAllPnl): Promise<void> {
    const id = userId()
    if (id === undefined || id === null) {
      $toastError('User not authenticated')
      return
    }
    try {
      const result = await orders.closeAllPositions({ accountId: id, pnl })
      const { level, message } = closeAllOutcome(result, pnl)
      if (level === 'info') $toastInfo(message)
      else if (level === 'warn') $toastWarn(message)
      else $toastSuccess(message)
    } catch (e) {
      $toastError(failureText(e, 'No se pudo cerrar las posiciones'))
    }
  }

  async function reload(): Promise<void> {
    if (userId() === undefined || userId() === null) {
      $toastWarn('User not authenticated')
      return
    }
    $toastInfo('Fetching latest positions...', 'Reloading')
    try {
      const n = await refreshPositions()
      if (n === null) $toastWarn('No positions found', 'No Data')
      else $toastSuccess(`${n} positions loaded`, 'Reloaded')
    } catch (e) {
      log.error('Error reloading positions:', e)
      $toastError(failureText(e, 'Failed to reload positions'))
    }
  }

  return { open, loadInitialPositions, loadAccountStatus, showOnChart, saveSlTp, saveTrailingStop, closePosition, closeMany, reload }
}
