import { defineStore } from 'pinia'
import { crmClient } from '../api/crmClient'
import { storageKey, sealedSerializer } from './persist'
import { log } from '../log'

/** One entry of the broker directory; fields beyond these are kept as sent. */
export interface BrokerInfo {
  uuid: string
  name: string
  logo?: string
  slogan?: string
  server: string
  tags?: string[]
  [field: string]: unknown
}

/** A broker entry with the credentials of one login at it, for quick reconnection. */
export interface SavedAccount extends BrokerInfo {
  login: string
  password: string
  token: string
  first_name: string
  last_name: string
}

export interface BrokerState {
  brokers: BrokerInfo[]
  activeBrokers: SavedAccount[]
  selectedBroker: BrokerInfo | SavedAccount | null
  loading: boolean
  error: string | null
}

export const useBrokerStore = defineStore('broker', {
  state: (): BrokerState => ({
    brokers: [],
    activeBrokers: [],
    selectedBroker: null,
    loading: false,
    error: '',
  }),
  actions: {
    async searchBrokers(text: string) {
      this.loading = true
      this.error = null
      try {
        const body = await crmClient.request<{ data?: BrokerInfo[] }>({
          url: '/broker/search',
          method: 'GET',
          params: { search: text, limit: 10 },
        })
        this.brokers = Array.isArray(body?.data) ? body.data : []
      } catch (e) {
        log.error('❌ Error fetching brokers:', e)
        const err = e as { body?: { message?: unknown }; message?: string }
        const bodyMessage = err?.body && typeof err.body === 'object' ? err.body.message : undefined
        this.error =
          (typeof bodyMessage === 'string' && bodyMessage) || err?.message || 'An error occurred while searching brokers.'
        this.brokers = []
      } finally {
        this.loading = false
      }
    },
    setBroker(broker: BrokerInfo | SavedAccount | null) {
      this.selectedBroker = broker
    },
    clearBroker() {
      this.selectedBroker = null
    },
    addOrUpdateActiveBroker(
      broker: BrokerInfo | SavedAccount | null | undefined,
      login: string,
      password: string,
      token: string,
      firstName?: string,
      lastName?: string,
    ) {
      if (!broker) return
      const record: SavedAccount = {
        ...broker,
        login,
        password,
        token,
        first_name: firstName || (broker.first_name as string | undefined) || '',
        last_name: lastName || (broker.last_name as string | undefined) || '',
      }
      const i = this.activeBrokers.findIndex((a) => a.uuid === record.uuid && a.login === record.login)
      if (i >= 0) this.activeBrokers.splice(i, 1, record)
      else this.activeBrokers.push(record)
    },
  },
  persist: {
    omit: ['loading', 'error'],
    serializer: sealedSerializer(storageKey('broker')),
  },
})
