import { defineStore } from 'pinia'
import { apiRequest } from '../api/request'
import { apiRoutes, type ApiRoute } from '../api/routes'
import type { PageMeta } from '../api'
import { defaultPageMeta } from './account'
import { log } from '../log'

/** One money movement as the server sends it. */
export type BalanceMovement = Record<string, unknown>

interface BalanceState {
  movements: BalanceMovement[]
  isLoading: boolean
  meta: PageMeta
  balanceAccount: number
}

export const useBalanceStore = defineStore('balance', {
  state: (): BalanceState => ({ movements: [], isLoading: false, meta: defaultPageMeta(), balanceAccount: 0 }),
  actions: {
    // A money operation, then the account's movements again (filtered by the operation's record).
    async moveMoney(what: string, route: ApiRoute, id: number, record: Record<string, unknown>) {
      this.isLoading = true
      try {
        const answer = await apiRequest({ method: route, params: { id }, body: record })
        await this.getHistoryBalances(id, record)
        return answer
      } catch (e) {
        log.error(`Error in ${what}:`, e)
        throw e
      } finally {
        this.isLoading = false
      }
    },
    deposit(id: number, record: Record<string, unknown>) {
      return this.moveMoney('deposit', apiRoutes.accounts.deposit, id, record)
    },
    withdraw(id: number, record: Record<string, unknown>) {
      return this.moveMoney('withdraw', apiRoutes.accounts.withdraw, id, record)
    },
    assignCredit(id: number, record: Record<string, unknown>) {
      return this.moveMoney('assignCredit', apiRoutes.accounts.assignCredit, id, record)
    },
    async getHistoryBalances(id: number, filters?: Record<string, unknown>) {
      this.isLoading = true
      try {
        const answer = await apiRequest<{ items: BalanceMovement[]; meta: PageMeta }>({
          method: apiRoutes.accounts.movements,
          params: { ...(filters ?? {}), id },
        })
        this.movements = answer?.items ?? []
        this.meta = answer?.meta ?? defaultPageMeta()
        return answer
      } finally {
        this.isLoading = false
      }
    },
    resetBalance() {
      log.info('💰 Resetting balance store...')
      this.movements = []
      this.meta = defaultPageMeta()
      this.balanceAccount = 0
    },
  },
})
