// The fixed limits every bot runs within; a bot record may lay a partial
// override over them, group by group.

export interface HookTimeouts {
  onInit: number
  onTick: number
  onCandleClose: number
  onTimer: number
  onDispose: number
}

export interface HookQueueConfig {
  tickPolicy: 'keep-latest'
  candleMaxQueue: number
  timerMaxQueue: number
}

export interface MessageLimitsConfig {
  logBurstSize: number
  logRefillRate: number
  maxLogMessageLength: number
  storageBurstSize: number
  storageRefillRate: number
}

export interface CrashPolicyConfig {
  maxRestartsInWindow: number
  windowMs: number
  baseBackoffMs: number
  maxBackoffMs: number
  backoffMultiplier: number
}

export interface TradeLimitsConfig {
  maxOrdersPerMinute: number
  maxOpenPositions: number
  maxDailyLossPercent: number
  cooldownOnBreachMs: number
}

/** Requests that would otherwise flood the chart or the server. */
export interface RequestLimitsConfig {
  chartCommandsPerSecond: number
  candleRequestsPerMinute: number
}

export interface SafetyConfig {
  hookTimeout: HookTimeouts
  hookQueue: HookQueueConfig
  messageLimits: MessageLimitsConfig
  crashPolicy: CrashPolicyConfig
  tradeLimits: TradeLimitsConfig
  requestLimits: RequestLimitsConfig
}

export type SafetyOverride = { [G in keyof SafetyConfig]?: Partial<SafetyConfig[G]> }

export const DEFAULT_SAFETY_CONFIG: Readonly<SafetyConfig> = Object.freeze<SafetyConfig>({
  hookTimeout: { onInit: 10_000, onTick: 5000, onCandleClose: 5000, onTimer: 5000, onDispose: 5000 },
  hookQueue: { tickPolicy: 'keep-latest', candleMaxQueue: 10, timerMaxQueue: 5 },
  messageLimits: {
    logBurstSize: 50,
    logRefillRate: 10,
    maxLogMessageLength: 2000,
    storageBurstSize: 20,
    storageRefillRate: 5,
  },
  crashPolicy: { maxRestartsInWindow: 3, windowMs: 60_000, baseBackoffMs: 1000, maxBackoffMs: 30_000, backoffMultiplier: 2 },
  tradeLimits: { maxOrdersPerMinute: 10, maxOpenPositions: 20, maxDailyLossPercent: 5, cooldownOnBreachMs: 60_000 },
  requestLimits: { chartCommandsPerSecond: 30, candleRequestsPerMinute: 20 },
})

/** The defaults with the override's fields laid over them, group by group. */
export function resolveSafetyConfig(override?: SafetyOverride | null): SafetyConfig {
  const out = {} as Record<string, unknown>
  for (const group of Object.keys(DEFAULT_SAFETY_CONFIG) as (keyof SafetyConfig)[]) {
    out[group] = { ...DEFAULT_SAFETY_CONFIG[group], ...(override?.[group] ?? {}) }
  }
  return out as unknown as SafetyConfig
}
