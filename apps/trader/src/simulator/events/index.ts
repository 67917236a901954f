export * from './types'
export { useSimulatorEventsStore, KEPT_EVENTS, KEPT_TRADES, type SessionFeed } from './simulatorEventsStore'
export { useSimulatorEvents, handleSimulatorEvent } from './useSimulatorEvents'
