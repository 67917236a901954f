export { default as BacktestingSessionsWidget } from './BacktestingSessionsWidget.vue'
export { default as ReplaySessionsWidget } from './ReplaySessionsWidget.vue'
export { default as SimulatorPositionsWidget } from './SimulatorPositionsWidget.vue'
export { visibleSessions, pageRows, openPnl, STATUS_FILTERS, REPLAY_PAGE_SIZE } from './listRules'
