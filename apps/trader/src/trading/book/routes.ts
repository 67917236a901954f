import { route, routeTable } from '@/core'

/** Symbol search and the account's favourites. */
export const bookRoutes = routeTable({
  symbols: {
    search: route('get', '/md/symbols/search'),
    getFavorites: route('get', '/md/symbols/accounts/{accountId}/favorites'),
    toggleFavorite: route('post', '/md/symbols/accounts/{accountId}/favorites/toggle'),
  },
})
