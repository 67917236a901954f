import { cmdShortcut, type WidgetDefinition } from '@/core'
import OrdersWidget from './OrdersWidget.vue'
import TraderPositionsWidget from './TraderPositionsWidget.vue'

export const positionsWidgets: readonly WidgetDefinition[] = [
  {
    id: 'traderPositions', title: 'Positions', description: 'List positions', allowMultiple: false,
    allowedPanels: ['bottom-right'], shortcut: cmdShortcut('p'), component: TraderPositionsWidget,
  },
  {
    id: 'orders', title: 'Orders', description: 'List orders pending', allowMultiple: false,
    allowedPanels: ['bottom-right'], component: OrdersWidget,
  },
]
