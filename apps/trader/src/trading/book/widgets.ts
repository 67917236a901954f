import { cmdShortcut, type WidgetDefinition } from '@/core'
import SymbolBookWidget from './SymbolBookWidget.vue'
import SymbolSelectWithPrices from './SymbolSelectWithPrices.vue'

export const bookWidgets: readonly WidgetDefinition[] = [
  {
    id: 'symbolBook', title: 'Symbol Book', description: 'Symbol Book List', allowMultiple: false,
    allowedPanels: ['left'], shortcut: cmdShortcut('b'), component: SymbolBookWidget,
  },
  { id: 'symbolWithPrices', component: SymbolSelectWithPrices },
]
