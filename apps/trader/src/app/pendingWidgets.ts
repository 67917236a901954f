import { cmdShortcut, type WidgetDefinition } from '@/core'

// Widgets of features whose widgets are not built yet. When a feature lands, its
// group moves to the feature's own widgets.ts (exported from its index) and
// the feature joins FEATURE_WIDGETS in widgets.ts; "placeholder" becomes the
// real screen there.
const TR = 'top-right'
const BR = 'bottom-right'

export const botsWidgets: readonly WidgetDefinition[] = [
  { id: 'botsList', title: 'Trading Bots', description: 'Manage trading bots', allowMultiple: false, allowedPanels: [TR, BR], component: 'placeholder' },
  { id: 'botEditor', title: 'Bot Editor', description: 'Edit bot code', allowMultiple: true, allowedPanels: [TR, BR], component: 'placeholder' },
  { id: 'botOutput', title: 'Bot Output', description: 'Bot logs and compilation output', allowMultiple: false, allowedPanels: [BR], component: 'placeholder' },
]
