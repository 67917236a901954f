import { defineStore, storeToRefs } from 'pinia'
import { computed } from 'vue'
import { useBrokerWebSocket } from '../connection'
import { formatChange, formatChangePercent, formatPrice } from './marketPrice'
import { useTickStore } from './tickStore'

export type { PriceWatcher } from './tickStore'

/**
 * The window's prices as screens read them: the tick store, and the
 * connection kept pointed at the selected broker, which this store brings up
 * when it is first used.
 */
export const useMarketDataStore = defineStore('marketData', () => {
  const ws = useBrokerWebSocket()
  const ticks = useTickStore()
  const { prices, subscriptions, updateCounter } = storeToRefs(ticks)

  return {
    prices,
    subscriptions,
    updateCounter,
    subscribeTicks: ticks.subscribeTicks,
    unsubscribeTicks: ticks.unsubscribeTicks,
    getPrice: ticks.getPrice,
    getAllPrices: ticks.getAllPrices,
    watchSymbol: ticks.watchSymbol,
    formatPrice,
    formatChange,
    formatChangePercent,
    cleanup: ticks.cleanup,
    isConnected: ws.isConnected,
    isConnecting: ws.isConnecting,
    state: ws.state,
    currentUrl: ws.currentUrl,
    selectedBroker: ws.selectedBroker,
    websocketUrl: computed(() => ws.websocketUrl.value),
    connect: ws.connectToBroker,
    disconnect: ws.disconnectFromBroker,
  }
})
