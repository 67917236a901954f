import { defineStore } from 'pinia'
import { apiRequest } from '../api/request'
import { apiRoutes } from '../api/routes'
import { log } from '../log'

export interface TradingGroup {
  id: number
  name: string
  sort_order: number
  parent_id: number | null
  children: TradingGroup[]
  children_count: number
}

interface TradingGroupState {
  treeTradingGroups: TradingGroup[]
  tradingGroups: TradingGroup[]
  currentTradingGroup: TradingGroup | null
  isLoading: boolean
}

// A failure is passed on as a plain error carrying the failure's text.
const asError = (e: unknown) => new Error(e instanceof Error ? e.message : String(e))

// The list route's envelope is read either way: a bare list or one under `data`.
function groupList(answer: unknown): TradingGroup[] {
  if (Array.isArray(answer)) return answer
  const data = (answer as { data?: unknown } | null)?.data
  return Array.isArray(data) ? data : []
}

export const useTradingGroupStore = defineStore('tradingGroup', {
  state: (): TradingGroupState => ({
    treeTradingGroups: [],
    tradingGroups: [],
    currentTradingGroup: null,
    isLoading: false,
  }),
  actions: {
    async loading<T>(run: () => Promise<T>): Promise<T> {
      this.isLoading = true
      try {
        return await run()
      } catch (e) {
        throw asError(e)
      } finally {
        this.isLoading = false
      }
    },
    getTradingGroups(params?: Record<string, unknown>) {
      return this.loading(async () => {
        const answer = await apiRequest<unknown>({ method: apiRoutes.tradingGroup.list, params })
        this.tradingGroups = groupList(answer)
        return answer
      })
    },
    getTradingGroupTree() {
      return this.loading(async () => {
        try {
          const roots = await apiRequest<TradingGroup[]>({ method: apiRoutes.tradingGroup.tree })
          this.treeTradingGroups = Array.isArray(roots) ? roots : []
          return this.treeTradingGroups
        } catch (e) {
          log.error('Error al obtener los grupos:', e)
          throw e
        }
      })
    },
    createTradingGroup(record: Partial<TradingGroup>) {
      return this.loading(async () => {
        this.currentTradingGroup = await apiRequest<TradingGroup>({ method: apiRoutes.tradingGroup.create, body: record })
        return this.currentTradingGroup
      })
    },
    updateTradingGroup(record: Partial<TradingGroup> & { id: number }) {
      return this.loading(async () => {
        this.currentTradingGroup = await apiRequest<TradingGroup>({
          method: apiRoutes.tradingGroup.update,
          params: { id: record.id },
          body: record,
        })
        return this.currentTradingGroup
      })
    },
    getDemosTradingGroups() {
      return this.loading(async () => {
        const answer = await apiRequest<unknown>({ method: apiRoutes.tradingGroup.listDemo })
        this.tradingGroups = groupList(answer)
        return this.tradingGroups
      })
    },
    setCurrentTradingGroup(group: TradingGroup | null) {
      this.currentTradingGroup = group
    },
    updateCurrentTradingGroup(fields: Partial<TradingGroup>) {
      if (this.currentTradingGroup) this.currentTradingGroup = { ...this.currentTradingGroup, ...fields }
    },
    clearCurrentTradingGroup() {
      this.currentTradingGroup = null
    },
  },
})
