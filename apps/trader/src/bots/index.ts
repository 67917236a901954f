// Public surface of the bots feature: the bot SDK's records, the worker's
// protocol and allow-list, the safety limits, the compiler and the bot host.
export * from './sdk'
export type { HostToWorker, WorkerToHost, HookPayload, ChartAction, PortfolioMethod } from './worker/protocol'
export { createUrlMatcher } from './worker/urlMatcher'
export { BOT_WORKER_CSP } from './worker/csp'
export { WebRequestPolicy, WEBREQUEST_POLICY_KEY, type WebRequestRule } from './webRequestPolicy'
export {
  DEFAULT_SAFETY_CONFIG,
  resolveSafetyConfig,
  type SafetyConfig,
  type SafetyOverride,
  type HookTimeouts,
  type HookQueueConfig,
  type MessageLimitsConfig,
  type CrashPolicyConfig,
  type TradeLimitsConfig,
  type RequestLimitsConfig,
} from './safety/safetyConfig'
export { TokenBucket } from './safety/tokenBucket'
export { MessageLimiter } from './safety/messageLimiter'
export { HookScheduler, type HookEntry } from './safety/hookScheduler'
export { HookWatchdog, type WatchedHook } from './safety/hookWatchdog'
export { TradeGuard, type TradeRule } from './safety/tradeGuard'
export { RestartController } from './safety/restartController'
export { RateLimit } from './safety/slidingWindow'
export {
  KillSwitchStore,
  LiveTradingFlag,
  KILL_SWITCH_KEY,
  LIVE_TRADING_KEY,
  type KillSwitchState,
} from './safety/switches'
export { wrapBotSource, type BotModuleMeta } from './compiler/wrap'
export type { CompileResult, CompileOptions } from './compiler/transform'
export { botCompiler, createBotCompiler, type BotCompiler } from './compiler/botCompiler'
export {
  BotInstance,
  NOT_COMPILED,
  KILL_SWITCH_ACTIVE,
  TRADING_DISABLED,
  type BotStatus,
  type BotInstanceOptions,
} from './host/BotInstance'
export type { BotMarketFeed, BotExecution, BotRunConfig, BotWorkerPort } from './host/ports'
export {
  botEventBus,
  BOT_EVENT,
  type BotEvent,
  type BotEventBody,
  type BotEventType,
  type BotEventOf,
} from './host/botEventBus'
