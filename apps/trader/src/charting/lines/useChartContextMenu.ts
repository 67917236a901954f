import { computed, markRaw, type Ref } from 'vue'
import { Eye, EyeOff } from 'lucide-vue-next'
import type { ContextMenuItem } from '@/kit'

/** A menu item that runs its own action when chosen. */
export type ChartMenuItem = ContextMenuItem & { run: () => void }

export interface ChartMenuSwitches {
  showAskBid: Ref<boolean>
  showPositions: Ref<boolean>
  showOrders: Ref<boolean>
}

const ITEMS: { key: keyof ChartMenuSwitches; shown: string; hidden: string }[] = [
  { key: 'showAskBid', shown: 'Ocultar Ask/Bid', hidden: 'Mostrar Ask/Bid' },
  { key: 'showPositions', shown: 'Ocultar posiciones', hidden: 'Mostrar posiciones' },
  { key: 'showOrders', shown: 'Ocultar órdenes', hidden: 'Mostrar órdenes' },
]

/** The chart's right-click menu: each item says what choosing it does and flips its switch. */
export function useChartContextMenu(switches: ChartMenuSwitches) {
  const items = computed<ChartMenuItem[]>(() =>
    ITEMS.map(({ key, shown, hidden }) => {
      const on = switches[key]
      return {
        key,
        label: on.value ? shown : hidden,
        icon: markRaw(on.value ? EyeOff : Eye),
        run: () => {
          on.value = !on.value
        },
      }
    }),
  )
  return { items }
}
