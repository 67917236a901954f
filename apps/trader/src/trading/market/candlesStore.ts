import { defineStore } from 'pinia'
import { ref, shallowRef, triggerRef } from 'vue'
import { apiRequest } from '@/core'
import { marketDataRoutes } from './routes'
import type { CandleSnapshot, RawCandle } from './types'

export interface SnapshotRequest {
  symbol_id: number
  timeframe: string
  limit?: number
  before?: number | string
}

const keyOf = (symbolId: number, timeframe: string) => `${symbolId}_${timeframe}`

export const useCandlesStore = defineStore('candles', () => {
  // Snapshots are large: held shallowly, never made deeply reactive.
  const snapshots = shallowRef(new Map<string, RawCandle[]>())
  const loading = ref(new Map<string, boolean>())
  const errors = ref(new Map<string, string>())

  async function fetchSnapshot(req: SnapshotRequest): Promise<CandleSnapshot> {
    const key = keyOf(req.symbol_id, req.timeframe)
    loading.value.set(key, true)
    errors.value.delete(key)
    try {
      const params: Record<string, unknown> = { symbol_id: req.symbol_id, timeframe: req.timeframe, limit: req.limit ?? 1000 }
      const paging = req.before !== undefined && req.before !== null && req.before !== ''
      if (paging) params.before = req.before
      const answer = await apiRequest<CandleSnapshot>({ method: marketDataRoutes.candles.getSnapshot, params })
      if (!paging) {
        snapshots.value.set(key, Array.isArray(answer?.data) ? answer.data : [])
        triggerRef(snapshots)
      }
      return answer
    } catch (e) {
      errors.value.set(key, (e as Error)?.message || 'Error fetching snapshot')
      throw e
    } finally {
      loading.value.delete(key)
    }
  }

  const getSnapshot = (symbolId: number, timeframe: string) => snapshots.value.get(keyOf(symbolId, timeframe))
  const isLoading = (symbolId: number, timeframe: string) => loading.value.get(keyOf(symbolId, timeframe)) === true
  const getError = (symbolId: number, timeframe: string) => errors.value.get(keyOf(symbolId, timeframe))

  function clearSnapshot(symbolId: number, timeframe: string) {
    snapshots.value.delete(keyOf(symbolId, timeframe))
    triggerRef(snapshots)
  }

  function clearAllSnapshots() {
    snapshots.value = new Map()
  }

  return { snapshots, loading, errors, fetchSnapshot, getSnapshot, isLoading, getError, clearSnapshot, clearAllSnapshots }
})
