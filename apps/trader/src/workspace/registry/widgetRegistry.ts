import { setWidgetLookup } from '@/core/widgets'

export type ShortcutModifier = 'cmd' | 'ctrl' | 'shift' | 'alt'

export interface WidgetShortcut {
  key: string
  modifiers: ShortcutModifier[]
}

export interface WidgetDescriptor {
  id: string
  title: string
  description: string
  allowMultiple: boolean
  allowedPanels: string[]
  shortcut?: WidgetShortcut
  isPermanent?: boolean
  isClosable?: boolean
}

const TR = 'top-right'
const BR = 'bottom-right'
const cmd = (key: string): WidgetShortcut => ({ key, modifiers: ['cmd'] })
const w = (
  id: string, title: string, description: string, allowMultiple: boolean, allowedPanels: string[], shortcut?: WidgetShortcut,
): WidgetDescriptor => (shortcut ? { id, title, description, allowMultiple, allowedPanels, shortcut } : { id, title, description, allowMultiple, allowedPanels })

export const widgetRegistry: readonly WidgetDescriptor[] = Object.freeze([
  w('marketWatch', 'Market Watch', 'Monitor de precios en tiempo real', false, [TR, 'left']),
  w('symbolBook', 'Symbol Book', 'Symbol Book List', false, ['left'], cmd('b')),
  w('navigator', 'Navigator', 'Navegador de simbolos', false, [BR, TR], cmd('n')),
  w('dataWindow', 'Data Window', 'Ventana de datos', false, [TR, 'left']),
  w('trade', 'Trade', 'Trade List', true, [TR], cmd('t')),
  w('historical', 'Historical', 'Historical List', false, [BR], cmd('h')),
  w('tradingReport', 'Trading Report', 'Reporte de performance con métricas y gráficas', false, [TR]),
  w('dom', 'DOM Panel', 'Depth of Market', false, [TR, BR], cmd('d')),
  w('traderPositions', 'Positions', 'List positions', false, [BR], cmd('p')),
  w('terminalTrade', 'Trade Terminal', 'Terminal para ejecutar operaciones', false, [BR, TR]),
  w('terminalJournal', 'Trading Journal', 'Diario de operaciones', false, [TR], cmd('j')),
  w('terminalHistory', 'Trade History', 'Historial de operaciones', false, [TR, BR]),
  w('chart', 'Chart', 'Grafico de precios', false, [TR, BR]),
  w('multiChart', 'Multi-Chart Panel', 'Panel con multiples graficos subdivididos (1-4 graficos)', false, [TR, BR], cmd('m')),
  w('priceTicker', 'Price Ticker', 'Monitor de precios en tiempo real con WebSocket', false, ['left', TR]),
  w('orders', 'Orders', 'List orders pending', false, [BR]),
  w('backtestingSessions', 'Backtesting Sessions', 'Lista de sesiones de backtesting', false, [TR, BR]),
  w('backtestingCreate', 'Create Backtest', 'Crear nueva sesion de backtesting', false, [TR, BR]),
  w('backtestingSession', 'Backtest Session', 'Vista de sesion de backtesting activa', true, [TR, BR]),
  w('replaySessions', 'Replay Sessions', 'Lista de sesiones de replay manual', false, [TR, BR]),
  w('replayCreate', 'Create Replay', 'Crear nueva sesion de replay manual', false, [TR, BR]),
  w('replaySession', 'Replay Session', 'Vista de sesion de replay activa con controles manuales', true, [TR, BR]),
  w('simulatorPositions', 'Simulator Positions', 'Panel de posiciones en tiempo real del simulador', false, [BR]),
  w('priceAlerts', 'Price Alerts', 'Set and monitor price alerts on symbols', false, [TR, BR, 'bottom']),
  w('botsList', 'Trading Bots', 'Manage trading bots', false, [TR, BR]),
  w('botEditor', 'Bot Editor', 'Edit bot code', true, [TR, BR]),
  w('botOutput', 'Bot Output', 'Bot logs and compilation output', false, [BR]),
].map((d) => Object.freeze(d)))

export function findWidgetDescriptor(id: string): WidgetDescriptor | undefined {
  return widgetRegistry.find((d) => d.id === id)
}

setWidgetLookup(findWidgetDescriptor)
