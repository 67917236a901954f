import { defineStore } from 'pinia'
import { apiRequest } from '../api/request'
import { apiRoutes } from '../api/routes'
import type { PageMeta } from '../api'
import type { TradingAccount } from './auth'
import { log } from '../log'

/** The signed-in account's figures as `accounts` › `status` answers them. */
export interface AccountStatus {
  balance: number
  equity: number
  margin: number
  [field: string]: unknown
}

/** Body of `accounts` › `createDemo`. */
export interface DemoAccountRequest {
  first_name: string
  last_name: string
  email: string
  phone: string
  state: 'active'
  leverage: number
  balance: number
  group_id: number | null
  master_password: string
  investor_password: string
  country_id: number
}

export const defaultPageMeta = (): PageMeta => ({ total: 0, page: 1, per_page: 10, last_page: 1 })

interface AccountState {
  accounts: TradingAccount[]
  account: TradingAccount | null
  accountStatus: AccountStatus | null
  isLoading: boolean
  meta: PageMeta
}

export const useAccountStore = defineStore('account', {
  state: (): AccountState => ({
    accounts: [],
    account: null,
    accountStatus: null,
    isLoading: false,
    meta: defaultPageMeta(),
  }),
  actions: {
    // Runs one action with the loading flag; a failure is written to the console and passed on.
    async loading<T>(what: string, run: () => Promise<T>): Promise<T> {
      this.isLoading = true
      try {
        return await run()
      } catch (e) {
        log.error(`Error in ${what}:`, e)
        throw e
      } finally {
        this.isLoading = false
      }
    },
    getAccounts(params?: Record<string, unknown>) {
      return this.loading('getAccounts', async () => {
        const answer = await apiRequest<{ items: TradingAccount[]; meta: PageMeta }>({ method: apiRoutes.accounts.list, params })
        this.accounts = answer?.items ?? []
        this.meta = answer?.meta ?? defaultPageMeta()
        return answer
      })
    },
    createAccount(record: Partial<TradingAccount>) {
      return this.loading('createAccount', async () => {
        const created = await apiRequest<TradingAccount>({ method: apiRoutes.accounts.create, body: record })
        this.accounts.push(created)
        return created
      })
    },
    createAccountDemo(record: DemoAccountRequest) {
      return this.loading('createAccountDemo', async () => {
        const created = await apiRequest<TradingAccount>({ method: apiRoutes.accounts.createDemo, body: record })
        this.accounts.push(created)
        return created
      })
    },
    updateAccount(record: TradingAccount) {
      return this.loading('updateAccount', async () => {
        const updated = await apiRequest<TradingAccount>({ method: apiRoutes.accounts.update, params: { id: record.id }, body: record })
        const i = this.accounts.findIndex((a) => a.id === updated.id)
        if (i >= 0) this.accounts[i] = updated
        else this.accounts.push(updated)
        return updated
      })
    },
    deleteAccount(id: number) {
      return this.loading('deleteAccount', async () => {
        const answer = await apiRequest({ method: apiRoutes.accounts.delete, params: { id } })
        this.accounts = this.accounts.filter((a) => a.id !== id)
        return answer
      })
    },
    getDetailsAccount(id: number) {
      return this.loading('getDetailsAccount', async () => {
        this.account = await apiRequest<TradingAccount>({ method: apiRoutes.accounts.details, params: { id } })
        return this.account
      })
    },
    getByLogin(login: string | number) {
      return this.loading('getByLogin', () => apiRequest({ method: apiRoutes.accounts.findByParam, params: { login } }))
    },
    async fetchAccountStatus() {
      try {
        this.accountStatus = await apiRequest<AccountStatus>({ method: apiRoutes.accounts.status })
        return this.accountStatus
      } catch (e) {
        log.error('Error in fetchAccountStatus:', e)
        throw e
      }
    },
  },
})
