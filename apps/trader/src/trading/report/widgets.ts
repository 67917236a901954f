import type { WidgetDefinition } from '@/core'
import TradingReportWidget from './TradingReportWidget.vue'

export const reportWidgets: readonly WidgetDefinition[] = [
  {
    id: 'tradingReport', title: 'Trading Report', description: 'Reporte de performance con métricas y gráficas',
    allowMultiple: false, allowedPanels: ['top-right'], component: TradingReportWidget,
  },
]
