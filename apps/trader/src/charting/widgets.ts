import { cmdShortcut, type WidgetDefinition } from '@/core'
import { TradeWidget } from './trade'

const TR = 'top-right'
const BR = 'bottom-right'

export const chartingWidgets: readonly WidgetDefinition[] = [
  { id: 'trade', title: 'Trade', description: 'Trade List', allowMultiple: true, allowedPanels: [TR], shortcut: cmdShortcut('t'), component: TradeWidget },
  { id: 'dataWindow', title: 'Data Window', description: 'Ventana de datos', allowMultiple: false, allowedPanels: [TR, 'left'] },
  { id: 'chart', title: 'Chart', description: 'Grafico de precios', allowMultiple: false, allowedPanels: [TR, BR] },
  { id: 'multiChart', title: 'Multi-Chart Panel', description: 'Panel con multiples graficos subdivididos (1-4 graficos)', allowMultiple: false, allowedPanels: [TR, BR], shortcut: cmdShortcut('m') },
]
