import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { log, apiRequest } from '@/core'
import { marketDataRoutes } from './routes'
import type { AccountSpread } from './types'

/** How account spreads are keyed: upper case, without "-" ("eur-usd" is "EURUSD"). */
const normalized = new Map<string, string>()

export function normalizeSymbolCode(code: string): string {
  // Asked on every tick: the few codes in use are remembered.
  let n = normalized.get(code)
  if (n === undefined) {
    n = String(code).replace(/-/g, '').toUpperCase()
    if (normalized.size < 10_000) normalized.set(code, n)
  }
  return n
}

const toNumber = (v: unknown) => (v === undefined || v === null || v === '' ? undefined : Number(v))

export const useSpreadsStore = defineStore('spreads', () => {
  const spreadsMap = shallowRef(new Map<string, AccountSpread>())
  const isLoading = ref(false)
  const isLoaded = ref(false)
  const error = ref<string | null>(null)

  const allSpreads = computed(() => [...spreadsMap.value.values()])
  const spreadsCount = computed(() => spreadsMap.value.size)
  const hasSpreads = computed(() => spreadsMap.value.size > 0)

  async function loadSpreads() {
    isLoading.value = true
    error.value = null
    try {
      const answer = await apiRequest<unknown>({ method: marketDataRoutes.spreads.getAccountSpreads })
      if (!Array.isArray(answer)) throw new Error('Invalid response format')
      const next = new Map<string, AccountSpread>()
      for (const item of answer as Array<Record<string, unknown>>) {
        if (!item || typeof item.symbol !== 'string') continue
        const symbol = normalizeSymbolCode(item.symbol)
        const balance = toNumber(item.spread_balance)
        next.set(symbol, {
          ...item,
          symbol,
          spread_real_raw: toNumber(item.spread_real_raw),
          spread_real_points: toNumber(item.spread_real_points),
          spread_balance: balance === undefined ? undefined : balance / 100,
        })
      }
      spreadsMap.value = next
      isLoaded.value = true
      return answer as AccountSpread[]
    } catch (e) {
      error.value = (e as Error)?.message || 'Failed to load spreads'
      log.error('❌ [Spreads Store] Error cargando spreads:', e)
      throw e
    } finally {
      isLoading.value = false
    }
  }

  // Looked up with the normalisation they are stored with, so every spelling
  // of a code finds its spread and the shown price is the fill price.
  const getSpreadBySymbol = (code: string) => spreadsMap.value.get(normalizeSymbolCode(code))
  const hasSpread = (code: string) => spreadsMap.value.has(normalizeSymbolCode(code))
  const getTotalSpreadRaw = (code: string) => getSpreadBySymbol(code)?.spread_real_raw ?? 0
  const getTotalSpreadPoints = (code: string) => getSpreadBySymbol(code)?.spread_real_points ?? 0
  const getSpreadBalance = (code: string) => getSpreadBySymbol(code)?.spread_balance ?? 0.5

  function clearSpreads() {
    spreadsMap.value = new Map()
    isLoaded.value = false
    error.value = null
    log.info('🧹 [Spreads Store] Spreads limpiados')
  }

  function reloadSpreads() {
    log.info('🔄 [Spreads Store] Recargando spreads...')
    return loadSpreads()
  }

  return {
    spreadsMap, isLoading, isLoaded, error, allSpreads, spreadsCount, hasSpreads,
    loadSpreads, getSpreadBySymbol, hasSpread, getTotalSpreadRaw, getTotalSpreadPoints, getSpreadBalance,
    clearSpreads, reloadSpreads,
  }
})
