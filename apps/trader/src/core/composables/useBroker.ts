import { storeToRefs } from 'pinia'
import { useBrokerStore } from '../stores/broker'

export function useBroker() {
  const store = useBrokerStore()
  const { brokers, selectedBroker, activeBrokers, loading } = storeToRefs(store)
  return {
    brokers,
    selectedBroker,
    activeBrokers,
    loading,
    searchBrokers: store.searchBrokers,
    setBroker: store.setBroker,
    clearBroker: store.clearBroker,
    addOrUpdateActiveBroker: store.addOrUpdateActiveBroker,
  }
}
