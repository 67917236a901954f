import { computed } from 'vue'
import { useOrderStore } from './orderStore'

/** The thin front of the `order` store for positions (the grid and the chart lines use it). */
export function usePositionsApi() {
  const store = useOrderStore()
  return {
    isLoading: computed(() => store.loadingPending),
    getInitialOrders: store.loadOpenOrders,
    closeOrder: store.closeOrder,
    updateSlTp: store.updateSlTp,
    updateTrailingStop: store.updateTrailingStop,
  }
}
