import { createCrossBus, type BusHandler } from './crossBus'

export { setShownCharts, shownChartIds, chartTarget } from './chartTargets'
export { createCrossBus, CROSS_BUS_CHANNEL, type BusHandler, type CrossBus } from './crossBus'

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
] as const)

/** This window's bus; it starts listening to the other windows as soon as it exists. */
export const bus = createCrossBus(BRIDGED_EVENTS)

export function busOnMany(names: readonly string[], handler: BusHandler): void {
  bus.busOnMany(names, handler)
}

export function busOffMany(names: readonly string[], handler: BusHandler): void {
  bus.busOffMany(names, handler)
}
