// Public surface of the bots feature: the bot SDK's records, the worker's
// protocol and allow-list, the safety limits, the compiler, the bot host, the
// library with its packages, the manager with its adapters, and the screens.
import type { BotChartCommand } from './manager'
export * from './sdk'
export { WebRequestPolicy, WEBREQUEST_POLICY_KEY, type WebRequestRule } from './webRequestPolicy'
export * from './worker'
export * from './safety'
export * from './compiler'
export * from './host'
export * from './library'
export * from './manager'
export * from './screens'

// The widgets the bots bring to the workspace.
export { botsWidgets } from './widgets'

declare module '@/core' {
  interface BusEvents {
    'bot:select-for-chart': { botId: string; chartId: number }
    'bot:execute-on-chart': { botId: string; chartId: number; symbol: string; timeframe: string }
    'bot:stopped-on-chart': { botId: string; chartId: number }
    /** A running bot's drawing command for the chart it is bound to. */
    'chart:bot-command': BotChartCommand
  }
}
