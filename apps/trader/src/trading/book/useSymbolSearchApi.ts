import { log, apiRequest, apiRoutes } from '@/core'
import type { SymbolSearchGroup } from './types'

export function useSymbolSearchApi() {
  async function searchSymbolsWithFavorites(query: string, accountId: number): Promise<SymbolSearchGroup> {
    try {
      return await apiRequest<SymbolSearchGroup>({
        method: apiRoutes.symbols.search,
        params: { q: query, account_id: accountId },
      })
    } catch (error) {
      log.error('Error searching symbols:', error)
      throw error
    }
  }
  return { searchSymbolsWithFavorites }
}
