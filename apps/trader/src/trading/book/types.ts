/** A symbol in search answers and in the favourites list. */
export interface SymbolSearchItem {
  id: number
  code: string
  displayName: string
  description: string
  digits: number
  isFavorite: boolean
  isDefault: boolean
  isDefaultFavorite: boolean
  /** Filled by the book's all view (display name, else code). */
  name?: string
  [field: string]: unknown
}

export interface SymbolSearchGroup {
  results: { groupPath: string; symbols: SymbolSearchItem[] }[]
  totalResults: number
}

export interface FavoriteToggleResult {
  isFavorite: boolean
  message: string
}

export type SymbolBookView = 'favorites' | 'all'

/** Default symbols stay favourites whatever the account does. */
export const isDefaultSymbol = (s: Pick<SymbolSearchItem, 'isDefault' | 'isDefaultFavorite'>): boolean =>
  !!(s.isDefault || s.isDefaultFavorite)

export const defaultFavoriteMessage = (code: string) => `${code} is a default favorite and cannot be removed`
export const DEFAULT_FAVORITE_TITLE = 'Cannot remove default favorite'

export const favoriteStarTitle = (s: Pick<SymbolSearchItem, 'isDefault' | 'isDefaultFavorite'>, isFavorite: boolean): string =>
  isDefaultSymbol(s) ? 'Default favorite (cannot be removed)' : isFavorite ? 'Remove from favorites' : 'Add to favorites'
