import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { log, apiRequest } from '@/core'
import { bookRoutes } from './routes'
import type { FavoriteToggleResult, SymbolSearchItem } from './types'

const messageOf = (error: unknown): string | undefined => {
  const m = (error as { message?: unknown } | null)?.message
  return typeof m === 'string' && m ? m : undefined
}

/** The account's favourite symbols as the trading server holds them. */
export const useSymbolFavoritesStore = defineStore('symbolFavorites', () => {
  const favoriteSymbols = ref<SymbolSearchItem[]>([])
  const isLoading = ref(false)
  const error = ref<string | null>(null)
  const accountId = ref<number | null>(null)

  const favoriteSymbolIds = computed(() => new Set(favoriteSymbols.value.map((s) => s.id)))
  const favoritesCount = computed(() => favoriteSymbols.value.length)

  async function loadFavoritesFromAPI(account: number): Promise<void> {
    isLoading.value = true
    error.value = null
    accountId.value = account
    try {
      const answer = await apiRequest<{ favorites?: SymbolSearchItem[] }>({
        method: bookRoutes.symbols.getFavorites,
        params: { accountId: account },
      })
      log.info('📥 Favorites API Response:', answer)
      favoriteSymbols.value = Array.isArray(answer?.favorites) ? answer.favorites : []
      log.info(`✅ Loaded ${favoriteSymbols.value.length} favorites from API`)
    } catch (e) {
      error.value = messageOf(e) ?? 'Error loading favorites'
      log.error('❌ Error loading favorites:', e)
      throw e
    } finally {
      isLoading.value = false
    }
  }

  const isFavorite = (id: number) => favoriteSymbolIds.value.has(id)

  async function toggleFavoriteAPI(currentAccountId: number, symbolId: number): Promise<FavoriteToggleResult | undefined> {
    if (!currentAccountId) {
      log.error('❌ No accountId provided')
      return undefined
    }
    const wasFavorite = isFavorite(symbolId)
    if (wasFavorite) favoriteSymbols.value = favoriteSymbols.value.filter((s) => s.id !== symbolId)
    try {
      log.info('🔄 Calling toggleFavoriteAPI with:', { currentAccountId, symbolId })
      const answer = await apiRequest<FavoriteToggleResult>({
        method: bookRoutes.symbols.toggleFavorite,
        params: { accountId: currentAccountId },
        body: { symbolId },
      })
      log.info('🔄 Toggle Favorite API Response:', answer)
      if (answer === null || typeof answer !== 'object' || typeof answer.isFavorite !== 'boolean') {
        log.error('❌ Invalid response structure:', answer)
        throw new Error('Invalid response from toggle favorite API')
      }
      if (answer.isFavorite !== !wasFavorite) {
        log.info('🔄 Response mismatch, reloading favorites')
        await loadFavoritesFromAPI(currentAccountId)
      } else if (answer.isFavorite && !isFavorite(symbolId)) {
        log.info('🔄 New favorite added, reloading to get full data')
        await loadFavoritesFromAPI(currentAccountId)
      }
      log.info(`✅ Favorite toggled: ${answer.message}`)
      return answer
    } catch (e) {
      log.error('❌ Error in toggleFavoriteAPI_Action:', e)
      // The list may be out of step with the server now; take the server's.
      await loadFavoritesFromAPI(currentAccountId).catch(() => {})
      error.value = messageOf(e) ?? 'Error toggling favorite'
      log.error('❌ Error toggling favorite:', e)
      throw e
    }
  }

  const syncWithBackend = (account: number) => loadFavoritesFromAPI(account)

  function clearFavorites() {
    favoriteSymbols.value = []
  }

  return {
    favoriteSymbols, isLoading, error, accountId, favoriteSymbolIds, favoritesCount,
    loadFavoritesFromAPI, isFavorite, toggleFavoriteAPI, syncWithBackend, clearFavorites,
  }
})
