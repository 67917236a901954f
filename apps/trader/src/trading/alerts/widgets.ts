import type { WidgetDefinition } from '@/core'
import PriceAlertsWidget from './PriceAlertsWidget.vue'

export const alertsWidgets: readonly WidgetDefinition[] = [
  {
    // No panel is called "bottom": the widget opens in the top-right panel.
    id: 'priceAlerts', title: 'Price Alerts', description: 'Set and monitor price alerts on symbols', allowMultiple: false,
    allowedPanels: ['top-right', 'bottom-right', 'bottom'], component: PriceAlertsWidget,
  },
]
