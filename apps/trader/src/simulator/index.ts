// Public surface of the simulator.
export * from './sessions'
export * from './events'
export * from './views'
export * from './lists'

export { simulatorWidgets } from './widgets'
