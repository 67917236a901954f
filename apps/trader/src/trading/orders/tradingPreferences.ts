import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { log } from '@/core'

export const TRADING_PREFERENCES_KEY = 'vavediv-trading-preferences'

export interface TradingPreferences {
  volume: number
  symbolId: number | null
  symbolCode: string | null
}

interface Stored {
  lastVolume: number
  lastSymbolId: number | null
  lastSymbolCode: string | null
}

const DEFAULTS: Stored = { lastVolume: 0.01, lastSymbolId: null, lastSymbolCode: null }

// A damaged or hand-edited record falls back field by field to the defaults.
function readStored(): Stored {
  try {
    const raw = JSON.parse(localStorage.getItem(TRADING_PREFERENCES_KEY) ?? 'null') as Partial<Stored> | null
    if (!raw || typeof raw !== 'object') return { ...DEFAULTS }
    const volume = raw.lastVolume
    const id = raw.lastSymbolId
    return {
      lastVolume: typeof volume === 'number' && Number.isFinite(volume) && volume > 0 ? volume : DEFAULTS.lastVolume,
      lastSymbolId: typeof id === 'number' && Number.isFinite(id) ? id : null,
      lastSymbolCode: typeof raw.lastSymbolCode === 'string' ? raw.lastSymbolCode : null,
    }
  } catch {
    return { ...DEFAULTS }
  }
}

// The key has no "@trader/" prefix, so this store keeps its own record
// instead of going through the app's persistence plugin.
export const useTradingPreferencesStore = defineStore('tradingPreferences', () => {
  const start = readStored()
  const lastVolume = ref(start.lastVolume)
  const lastSymbolId = ref(start.lastSymbolId)
  const lastSymbolCode = ref(start.lastSymbolCode)

  watch(
    [lastVolume, lastSymbolId, lastSymbolCode],
    () => {
      const record: Stored = { lastVolume: lastVolume.value, lastSymbolId: lastSymbolId.value, lastSymbolCode: lastSymbolCode.value }
      try {
        localStorage.setItem(TRADING_PREFERENCES_KEY, JSON.stringify(record))
      } catch (e) {
        log.error('Error guardando preferencias de trading:', e)
      }
    },
    { flush: 'sync' },
  )

  function setPreferences(volume: number, symbolId: number | null, symbolCode: string | null): void {
    lastVolume.value = volume
    lastSymbolId.value = symbolId
    lastSymbolCode.value = symbolCode
    log.info('💾 Preferencias guardadas:', { volume, symbolCode })
  }

  function getPreferences(): TradingPreferences {
    return { volume: lastVolume.value, symbolId: lastSymbolId.value, symbolCode: lastSymbolCode.value }
  }

  return { lastVolume, lastSymbolId, lastSymbolCode, setPreferences, getPreferences }
})
