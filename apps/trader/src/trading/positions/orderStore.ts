import { defineStore } from 'pinia'
import { log, apiRequest } from '@/core'
import { positionRoutes } from './routes'
import type { Decimal } from '../orders'
import type { OrderRecord, PositionRecord } from './records'

export interface LoadOpenParams {
  id: number | string
  per_page?: number
}

export interface ClosePositionParams {
  positionId: number | string
  qty?: Decimal
}

export type CloseAllPnl = 'positive' | 'negative'

export interface CloseAllParams {
  accountId: number | string
  pnl?: CloseAllPnl
}

export interface CloseAllResult {
  total: number
  total_failed: number
  closed?: unknown[]
}

export interface SlTpParams {
  accountId: number | string
  positionId: number | string
  stop_loss?: string
  take_profit?: string
}

export type TrailingDistanceType = 'pips' | 'price'

export interface TrailingStopParams {
  accountId: number | string
  positionId: number | string
  enabled: boolean
  distance?: string
  distance_type: TrailingDistanceType
}

export interface OpenPositionsAnswer {
  positions?: PositionRecord[]
  meta?: unknown
}

/** Body of a pending-order modification: prices as texts, only those set. */
export interface ModifyOrderBody {
  limit_price?: string
  stop_price?: string
  stop_loss?: string
  take_profit?: string
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e))

// The position actions rethrow as a fresh error whose message is the caught
// error as text, so callers read "Error: <server message>".
async function rethrowAsText<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run()
  } catch (e) {
    throw new Error(`Error: ${errorText(e)}`)
  }
}

export const useOrderStore = defineStore('order', {
  state: () => ({
    pendingOrders: [] as OrderRecord[],
    loadingPending: false,
    errorPending: null as string | null,
  }),
  getters: {
    pendingOrdersCount: (s) => s.pendingOrders.length,
    ordersBySymbol: (s) => (code: string) => s.pendingOrders.filter((o) => (o.symbol_code ?? o.symbol) === code),
    buyOrders: (s) => s.pendingOrders.filter((o) => Number(o.side) === 0 || o.side === 'buy'),
    sellOrders: (s) => s.pendingOrders.filter((o) => Number(o.side) === 1 || o.side === 'sell'),
  },
  actions: {
    loadOpenOrders({ id, per_page }: LoadOpenParams): Promise<OpenPositionsAnswer | PositionRecord[]> {
      return rethrowAsText(() =>
        apiRequest({ method: positionRoutes.order.loadOpen, params: { id, per_page: per_page ?? 1000 } }),
      )
    },

    loadHistoryOrders(params: Record<string, unknown>): Promise<unknown> {
      return rethrowAsText(() => apiRequest({ method: positionRoutes.order.history, params }))
    },

    closeOrder({ positionId, qty }: ClosePositionParams): Promise<unknown> {
      const body = qty !== undefined && qty !== null && qty !== '' ? { qty } : {}
      return rethrowAsText(() => apiRequest({ method: positionRoutes.order.close, params: { positionId }, body }))
    },

    closeAllPositions({ accountId, pnl }: CloseAllParams): Promise<CloseAllResult> {
      const params: Record<string, unknown> = { account_id: accountId }
      if (pnl) params.pnl = pnl
      return apiRequest<CloseAllResult>({ method: positionRoutes.order.closeAll, params })
    },

    updateSlTp({ accountId, positionId, stop_loss, take_profit }: SlTpParams): Promise<unknown> {
      const body: Record<string, string> = {}
      if (stop_loss !== undefined && stop_loss !== '') body.stop_loss = stop_loss
      if (take_profit !== undefined && take_profit !== '') body.take_profit = take_profit
      return rethrowAsText(() =>
        apiRequest({ method: positionRoutes.order.updateSlTp, params: { accountId, positionId }, body }),
      )
    },

    updateTrailingStop({ accountId, positionId, enabled, distance, distance_type }: TrailingStopParams): Promise<unknown> {
      const body: Record<string, unknown> = { enabled, distance_type }
      if (enabled && distance !== undefined) body.distance = distance
      return rethrowAsText(() =>
        apiRequest({ method: positionRoutes.order.updateTrailingStop, params: { accountId, positionId }, body }),
      )
    },

    async loadPendingOrders(accountId: number | string): Promise<OrderRecord[]> {
      this.loadingPending = true
      this.errorPending = null
      try {
        const answer = await apiRequest<unknown>({ method: positionRoutes.orders.listPending, params: { account_id: accountId } })
        this.pendingOrders = Array.isArray(answer) ? (answer as OrderRecord[]) : []
        return this.pendingOrders
      } catch (e) {
        log.error('❌ Error loading pending orders:', e)
        this.errorPending = errorText(e)
        throw e
      } finally {
        this.loadingPending = false
      }
    },

    async cancelOrder(orderId: number | string, accountId: number | string): Promise<void> {
      try {
        await apiRequest({ method: positionRoutes.orders.cancelPending, params: { id: orderId } })
      } catch (e) {
        log.error('❌ Error cancelling order:', e)
        throw e
      }
      await this.reloadAfterChange(accountId)
    },

    async modifyOrder(orderId: number | string, accountId: number | string, body: ModifyOrderBody): Promise<void> {
      try {
        await apiRequest({ method: positionRoutes.orders.updatePending, params: { id: orderId }, body })
      } catch (e) {
        log.error('❌ Error modifying order:', e)
        throw e
      }
      await this.reloadAfterChange(accountId)
    },

    // The change itself succeeded; a failed reload shows in `errorPending`
    // instead of being reported as a failed cancel or modification.
    async reloadAfterChange(accountId: number | string): Promise<void> {
      try {
        await this.loadPendingOrders(accountId)
      } catch {
        /* recorded in errorPending */
      }
    },

    clearPendingOrders(): void {
      this.pendingOrders = []
      this.errorPending = null
    },
  },
})

export type OrderStore = ReturnType<typeof useOrderStore>
