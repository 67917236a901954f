// Favourites, symbol search and the symbol book.
export * from './types'
export { bookRoutes } from './routes'
export { useSymbolFavoritesStore } from './favoritesStore'
export { useSymbolSearchStore } from './searchStore'
export { useSymbolSearchApi } from './useSymbolSearchApi'
export { useSymbolSpotlight } from './useSymbolSpotlight'
export { signedInAccountId } from './account'
export { default as SymbolSpotlight } from './SymbolSpotlight.vue'
export {
  formatBookPrice, formatSpreadPoints, visibleRowRange, wantedCodes, flattenAllSymbols, filterSymbols, readBookView, storeBookView,
  subscriptionChange, ROW_HEIGHT, OVERSCAN, ROWS_BEFORE_LAYOUT, SCROLL_SETTLE_MS, BOOK_VIEW_KEY, type Viewport,
} from './bookLogic'
export { moveSelection, badgeColor, type SpotlightSelection } from './spotlightLogic'
export { useBookSubscriptions, type TickSubscriber } from './useBookSubscriptions'
export { default as SymbolRow } from './SymbolRow.vue'
export { default as SymbolBookWidget } from './SymbolBookWidget.vue'
export { default as SymbolSelectWithPrices } from './SymbolSelectWithPrices.vue'
export { bookWidgets } from './widgets'
