import { log, apiRequest } from '@/core'
import { bookRoutes } from './routes'
import type { SymbolSearchGroup } from './types'

export function useSymbolSearchApi() {
  async function searchSymbolsWithFavorites(query: string, accountId: number): Promise<SymbolSearchGroup> {
    try {
      return await apiRequest<SymbolSearchGroup>({
        method: bookRoutes.symbols.search,
        params: { q: query, account_id: accountId },
      })
    } catch (error) {
      log.error('Error searching symbols:', error)
      throw error
    }
  }
  return { searchSymbolsWithFavorites }
}
