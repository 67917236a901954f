import { defineStore } from 'pinia'
import { log, apiRequest, useSound } from '@/core'
import { orderEntryRoutes } from './routes'
import type { PlaceOrderRequest } from './orderCodes'

// Orders are confirmed by the server's pushes; this store only sends them.
export const useTradeStore = defineStore('trade', {
  state: () => ({ isLoading: false }),
  actions: {
    async openTrade<T = unknown>(order: PlaceOrderRequest): Promise<T> {
      this.isLoading = true
      try {
        return await apiRequest<T>({ method: orderEntryRoutes.trade.open, body: order })
      } catch (error) {
        void useSound().play('error')
        log.error('❌ Failed to open trade:', (error as { message?: unknown } | null)?.message ?? error)
        throw error
      } finally {
        this.isLoading = false
      }
    },
  },
})
