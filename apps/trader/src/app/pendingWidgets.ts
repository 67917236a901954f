import { cmdShortcut, type WidgetDefinition } from '@/core'

// Widgets of features whose folder is not built yet. When a feature lands, its
// group moves to the feature's own widgets.ts (exported from its index) and
// the feature joins FEATURE_WIDGETS in widgets.ts; "placeholder" becomes the
// real screen there.
const TR = 'top-right'
const BR = 'bottom-right'

export const chartingWidgets: readonly WidgetDefinition[] = [
  { id: 'trade', title: 'Trade', description: 'Trade List', allowMultiple: true, allowedPanels: [TR], shortcut: cmdShortcut('t'), component: 'placeholder' },
  { id: 'dataWindow', title: 'Data Window', description: 'Ventana de datos', allowMultiple: false, allowedPanels: [TR, 'left'] },
  { id: 'chart', title: 'Chart', description: 'Grafico de precios', allowMultiple: false, allowedPanels: [TR, BR] },
  { id: 'multiChart', title: 'Multi-Chart Panel', description: 'Panel con multiples graficos subdivididos (1-4 graficos)', allowMultiple: false, allowedPanels: [TR, BR], shortcut: cmdShortcut('m') },
]

export const botsWidgets: readonly WidgetDefinition[] = [
  { id: 'botsList', title: 'Trading Bots', description: 'Manage trading bots', allowMultiple: false, allowedPanels: [TR, BR], component: 'placeholder' },
  { id: 'botEditor', title: 'Bot Editor', description: 'Edit bot code', allowMultiple: true, allowedPanels: [TR, BR], component: 'placeholder' },
  { id: 'botOutput', title: 'Bot Output', description: 'Bot logs and compilation output', allowMultiple: false, allowedPanels: [BR], component: 'placeholder' },
]
