import { cmdShortcut, type WidgetDefinition } from '@/core'
import HistoricalWidget from './HistoricalWidget.vue'

export const historyWidgets: readonly WidgetDefinition[] = [
  {
    id: 'historical', title: 'Historical', description: 'Historical List', allowMultiple: false,
    allowedPanels: ['bottom-right'], shortcut: cmdShortcut('h'), component: HistoricalWidget,
  },
]
