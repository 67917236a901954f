import { bus, crmClient, createBrokerHttpClient, useAuthStore, useBrokerStore } from '@/core'

// The window's shared services, created in this order as the modules load:
// the cross-window bus, the account-server client, the trading-server client.
void bus
void crmClient
export const brokerClient = createBrokerHttpClient({
  getBrokerServer: () => useBrokerStore().selectedBroker?.server,
  getAuthToken: () => useAuthStore().token,
})
