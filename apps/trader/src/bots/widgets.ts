import type { WidgetDefinition } from '@/core'
import { BotEditorWidget, BotOutputWidget, BotsListWidget } from './screens'

const TR = 'top-right'
const BR = 'bottom-right'

export const botsWidgets: readonly WidgetDefinition[] = [
  { id: 'botsList', title: 'Trading Bots', description: 'Manage trading bots', allowMultiple: false, allowedPanels: [TR, BR], component: BotsListWidget },
  { id: 'botEditor', title: 'Bot Editor', description: 'Edit bot code', allowMultiple: true, allowedPanels: [TR, BR], component: BotEditorWidget },
  { id: 'botOutput', title: 'Bot Output', description: 'Bot logs and compilation output', allowMultiple: false, allowedPanels: [BR], component: BotOutputWidget },
]
