import { storeToRefs } from 'pinia'
import { newClientOrderId, type PlaceOrderRequest } from './orderCodes'
import { useTradeStore } from './tradeStore'

/** The one road by which the interface sends an order; each order gets its own client id. */
export function useOpenTrade() {
  const store = useTradeStore()
  const { isLoading } = storeToRefs(store)
  const openTrade = <T = unknown>(order: PlaceOrderRequest) =>
    store.openTrade<T>({ ...order, client_order_id: newClientOrderId() })
  return { isLoading, openTrade }
}
