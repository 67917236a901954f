// The limits a bot runs within.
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
} from './safetyConfig'
export { TokenBucket } from './tokenBucket'
export { SlidingWindow, RateLimit } from './slidingWindow'
export { MessageLimiter } from './messageLimiter'
export { HookScheduler, type HookEntry } from './hookScheduler'
export { HookWatchdog, type WatchedHook } from './hookWatchdog'
export { TradeGuard, type TradeRule } from './tradeGuard'
export { RestartController } from './restartController'
export { KillSwitchStore, LiveTradingFlag, KILL_SWITCH_KEY, LIVE_TRADING_KEY, type KillSwitchState } from './switches'
