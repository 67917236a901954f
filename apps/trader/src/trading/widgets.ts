import { cmdShortcut, type WidgetDefinition } from '@/core'
import { alertsWidgets } from './alerts'
import { bookWidgets } from './book'
import { historyWidgets } from './history'
import { positionsWidgets } from './positions'
import { reportWidgets } from './report'

const TR = 'top-right'
const BR = 'bottom-right'

// Screens of the trading desk. "placeholder" stands for a screen not built
// yet; the others without a component have no screen in this product and
// their tabs say so.
export const tradingWidgets: readonly WidgetDefinition[] = [
  ...bookWidgets,
  ...positionsWidgets,
  ...alertsWidgets,
  ...historyWidgets,
  ...reportWidgets,
  { id: 'marketWatch', title: 'Market Watch', description: 'Monitor de precios en tiempo real', allowMultiple: false, allowedPanels: [TR, 'left'] },
  { id: 'navigator', title: 'Navigator', description: 'Navegador de simbolos', allowMultiple: false, allowedPanels: [BR, TR], shortcut: cmdShortcut('n') },
  { id: 'dom', title: 'DOM Panel', description: 'Depth of Market', allowMultiple: false, allowedPanels: [TR, BR], shortcut: cmdShortcut('d') },
  { id: 'terminalTrade', title: 'Trade Terminal', description: 'Terminal para ejecutar operaciones', allowMultiple: false, allowedPanels: [BR, TR] },
  { id: 'terminalJournal', title: 'Trading Journal', description: 'Diario de operaciones', allowMultiple: false, allowedPanels: [TR], shortcut: cmdShortcut('j') },
  { id: 'terminalHistory', title: 'Trade History', description: 'Historial de operaciones', allowMultiple: false, allowedPanels: [TR, BR] },
  { id: 'priceTicker', title: 'Price Ticker', description: 'Monitor de precios en tiempo real con WebSocket', allowMultiple: false, allowedPanels: ['left', TR] },
]
