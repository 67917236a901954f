import { defineStore, storeToRefs } from 'pinia'
import { ref, shallowRef } from 'vue'
import { apiRequest, type RouteParams } from '@/core'
import { marketDataRoutes } from './routes'
import type { TradeableSymbol } from './types'

type SymbolRecord = Record<string, unknown>

const n = (v: unknown) => Number(v ?? 0)

export function toTradeableSymbol(s: SymbolRecord): TradeableSymbol {
  return {
    id: n(s.id),
    code: String(s.code ?? ''),
    name: String(s.display_name ?? ''),
    displayName: String(s.display_name ?? ''),
    description: String(s.description ?? ''),
    digits: n(s.digits),
    volumeMin: n(s.volume_min),
    volumeMax: n(s.volume_max),
    tickSize: n(s.tick_size),
    contractSize: n(s.contract_size),
    pointValue: n(s.point_value),
    isDefault: Boolean(s.is_default),
  }
}

export const useSymbolsStore = defineStore('symbols', () => {
  const tradeableSymbols = shallowRef<TradeableSymbol[]>([])
  const isLoading = ref(false)

  async function getTradeableSymbols(params?: RouteParams) {
    isLoading.value = true
    try {
      const answer = await apiRequest<{ items?: SymbolRecord[]; data?: SymbolRecord[] } | null>({
        method: marketDataRoutes.symbols.getSymbols,
        params,
      })
      const items = Array.isArray(answer?.items) ? answer.items : Array.isArray(answer?.data) ? answer.data : []
      tradeableSymbols.value = items.map(toTradeableSymbol)
      return answer
    } catch (e) {
      throw new Error(`Error fetching tradeable symbols: ${(e as Error)?.message ?? e}`, { cause: e })
    } finally {
      isLoading.value = false
    }
  }

  return { tradeableSymbols, isLoading, getTradeableSymbols }
})

export function useTradeableSymbols() {
  const store = useSymbolsStore()
  const { tradeableSymbols, isLoading } = storeToRefs(store)
  return { tradeableSymbols, isLoading, getTradeableSymbols: store.getTradeableSymbols }
}
