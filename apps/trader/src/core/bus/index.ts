import { createCrossBus } from './crossBus'
import type { BusEventName, BusEvents } from './events'

export { setShownCharts, shownChartIds, chartTarget } from './chartTargets'
export { createCrossBus, CROSS_BUS_CHANNEL, type BusHandler, type CrossBus } from './crossBus'
export type { BusEvents, BusEventName, BusHandlers, AccountSwitch } from './events'

/** The events every window of the application hears. */
export const BRIDGED_EVENTS = Object.freeze([
  'account:connect',
  'account:connected',
  'tab:reattach',
  'menu:webrequest-whitelist',
  'position:show-on-chart',
  'chart:show-position-lines',
  'position:sl-tp-updated',
  'position:lines-cleared',
  'position:closed',
] as const satisfies readonly BusEventName[])

/** This window's bus; it starts listening to the other windows as soon as it exists. */
export const bus = createCrossBus<BusEvents>(BRIDGED_EVENTS)

export function busOnMany<K extends BusEventName>(names: readonly K[], handler: (payload: BusEvents[K]) => void): void {
  bus.busOnMany(names, handler)
}

export function busOffMany<K extends BusEventName>(names: readonly K[], handler: (payload: BusEvents[K]) => void): void {
  bus.busOffMany(names, handler)
}
