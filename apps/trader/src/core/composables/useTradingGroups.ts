import { storeToRefs } from 'pinia'
import { Layers } from 'lucide-vue-next'
import type { IconDefinition } from '@/kit'
import { useTradingGroupStore, type TradingGroup } from '../stores/tradingGroup'

export interface TradingGroupItemData {
  id: number
  name: string
  sortOrder: number
  parentId: number | null
  type: 'trading_group'
}

export interface TradingGroupMenuItem {
  key: string
  label: string
  count: number
  icon: IconDefinition
  data: TradingGroupItemData
  editable: false
  onSelect?: () => void
  contextMenuActions: unknown
  children?: TradingGroupMenuItem[]
}

export type TradingGroupActionsBuilder = (item: TradingGroupMenuItem) => unknown
export type TradingGroupSelect = (kind: 'tradingGroup', data: TradingGroupItemData) => void

/** The sum of `count` over the items at every depth. */
export function calculateTotalGroups(items: readonly TradingGroupMenuItem[]): number {
  return items.reduce((sum, item) => sum + item.count + calculateTotalGroups(item.children ?? []), 0)
}

export function toTradingGroupItem(
  group: TradingGroup,
  actions: TradingGroupActionsBuilder,
  select: TradingGroupSelect,
): TradingGroupMenuItem {
  const children = (group.children ?? []).map((c) => toTradingGroupItem(c, actions, select))
  const count = group.children_count ?? 0
  const data: TradingGroupItemData = {
    id: group.id,
    name: group.name,
    sortOrder: group.sort_order,
    parentId: group.parent_id,
    type: 'trading_group',
  }
  const item: TradingGroupMenuItem = {
    key: `group-${group.id}`,
    label: count > 0 ? `${group.name} (${count})` : group.name,
    count,
    icon: Layers,
    data,
    editable: false,
    contextMenuActions: undefined,
  }
  if (count > 0) item.onSelect = () => select('tradingGroup', data)
  if (group.children?.length) item.children = children
  item.contextMenuActions = actions(item)
  return item
}

export function useTradingGroups() {
  const store = useTradingGroupStore()
  const { tradingGroups, treeTradingGroups, currentTradingGroup, isLoading } = storeToRefs(store)

  async function getTreeTradingGroups(actions: TradingGroupActionsBuilder, select: TradingGroupSelect) {
    const roots = await store.getTradingGroupTree()
    const items = roots.map((g) => toTradingGroupItem(g, actions, select))
    return { items, totalCount: calculateTotalGroups(items) }
  }

  return {
    tradingGroups,
    treeTradingGroups,
    currentTradingGroup,
    isLoading,
    getTradingGroups: store.getTradingGroups,
    getTradingGroupTree: store.getTradingGroupTree,
    getTreeGroups: store.getTradingGroupTree,
    createTradingGroup: store.createTradingGroup,
    updateTradingGroup: store.updateTradingGroup,
    getDemosTradingGroups: store.getDemosTradingGroups,
    setCurrentTradingGroup: store.setCurrentTradingGroup,
    updateCurrentTradingGroup: store.updateCurrentTradingGroup,
    clearCurrentTradingGroup: store.clearCurrentTradingGroup,
    getTreeTradingGroups,
    calculateTotalGroups,
  }
}
