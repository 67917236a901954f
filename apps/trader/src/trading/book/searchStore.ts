import { defineStore } from 'pinia'
import { ref } from 'vue'
import { log } from '@/core'
import { useSymbolFavoritesStore } from './favoritesStore'
import { useSymbolSearchApi } from './useSymbolSearchApi'
import type { SymbolSearchGroup } from './types'

export const useSymbolSearchStore = defineStore('symbolSearch', () => {
  const searchQuery = ref('')
  const searchResults = ref<SymbolSearchGroup | null>(null)
  const isLoading = ref(false)
  const error = ref<string | null>(null)
  const api = useSymbolSearchApi()

  async function searchSymbols(query: string, accountId: number): Promise<SymbolSearchGroup | undefined> {
    if (!query.trim()) {
      searchResults.value = null
      return undefined
    }
    isLoading.value = true
    error.value = null
    searchQuery.value = query
    try {
      const answer = await api.searchSymbolsWithFavorites(query, accountId)
      const favorites = useSymbolFavoritesStore()
      const results = (answer?.results ?? []).map((g) => ({
        ...g,
        symbols: (g.symbols ?? []).map((s) => ({ ...s, isFavorite: favorites.isFavorite(s.id) })),
      }))
      searchResults.value = { ...answer, results, totalResults: answer?.totalResults ?? 0 }
      return searchResults.value
    } catch (e) {
      const m = (e as { message?: unknown } | null)?.message
      error.value = typeof m === 'string' && m ? m : 'Error searching symbols'
      log.error('❌ Error searching symbols:', e)
      throw e
    } finally {
      isLoading.value = false
    }
  }

  function clearSearch() {
    searchQuery.value = ''
    searchResults.value = null
    error.value = null
  }

  return { searchQuery, searchResults, isLoading, error, searchSymbols, clearSearch }
})
