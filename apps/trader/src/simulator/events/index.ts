export * from './types'
export { useSimulatorEventsStore, KEPT_EVENTS, KEPT_TRADES, type SessionFeed, type EventListener } from './simulatorEventsStore'
export { useSimulatorEvents, handleSimulatorEvent, handleSimulatorEvents } from './useSimulatorEvents'
