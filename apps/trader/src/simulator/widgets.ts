import type { WidgetDefinition } from '@/core'
import { BacktestingCreateWidget } from './sessions'
import { BacktestingSessionWidget, ReplaySessionWidget } from './views'
import { BacktestingSessionsWidget, ReplaySessionsWidget, SimulatorPositionsWidget } from './lists'

const TR = 'top-right'
const BR = 'bottom-right'

export const simulatorWidgets: readonly WidgetDefinition[] = [
  { id: 'backtestingSessions', title: 'Backtesting Sessions', description: 'Lista de sesiones de backtesting', allowMultiple: false, allowedPanels: [TR, BR], component: BacktestingSessionsWidget },
  { id: 'backtestingCreate', title: 'Create Backtest', description: 'Crear nueva sesion de backtesting', allowMultiple: false, allowedPanels: [TR, BR], component: BacktestingCreateWidget },
  { id: 'backtestingSession', title: 'Backtest Session', description: 'Vista de sesion de backtesting activa', allowMultiple: true, allowedPanels: [TR, BR], component: BacktestingSessionWidget },
  { id: 'replaySessions', title: 'Replay Sessions', description: 'Lista de sesiones de replay manual', allowMultiple: false, allowedPanels: [TR, BR], component: ReplaySessionsWidget },
  { id: 'replayCreate', title: 'Create Replay', description: 'Crear nueva sesion de replay manual', allowMultiple: false, allowedPanels: [TR, BR] },
  { id: 'replaySession', title: 'Replay Session', description: 'Vista de sesion de replay activa con controles manuales', allowMultiple: true, allowedPanels: [TR, BR], component: ReplaySessionWidget },
  { id: 'simulatorPositions', title: 'Simulator Positions', description: 'Panel de posiciones en tiempo real del simulador', allowMultiple: false, allowedPanels: [BR], component: SimulatorPositionsWidget },
]
