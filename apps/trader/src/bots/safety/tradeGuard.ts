import type { TradeLimitsConfig } from './safetyConfig'
import { SlidingWindow } from './slidingWindow'

export type TradeRule = 'cooldown' | 'maxOrdersPerMinute' | 'maxOpenPositions' | 'maxDailyLoss'

/** The order rules: a minute's order count, open positions, the day's loss, and a cooldown after a breach. */
export class TradeGuard {
  onRejected: (rule: TradeRule, text: string) => void = () => {}
  onCooldownStarted: (rule: TradeRule, ms: number) => void = () => {}
  openPositions = 0
  startEquity = 0
  currentEquity = 0
  cooldownUntil = 0
  // A fixed minute, whatever the limits.
  private orders = new SlidingWindow(60_000)

  constructor(private readonly limits: TradeLimitsConfig) {}

  canTrade(action: 'send' | 'cancel' | string): { allowed: boolean; reason?: string } {
    if (action === 'cancel') return { allowed: true }
    const now = Date.now()
    const l = this.limits
    if (now < this.cooldownUntil) {
      const reason = `Cooldown active (${Math.ceil((this.cooldownUntil - now) / 1000)}s remaining)`
      this.onRejected('cooldown', reason)
      return { allowed: false, reason }
    }
    if (this.orders.count(now) >= l.maxOrdersPerMinute) {
      return this.breach('maxOrdersPerMinute', `Rate limit: ${l.maxOrdersPerMinute} orders/minute exceeded`, now)
    }
    if (this.openPositions >= l.maxOpenPositions) {
      const reason = `Position limit: ${l.maxOpenPositions} max open positions reached`
      this.onRejected('maxOpenPositions', reason)
      return { allowed: false, reason }
    }
    if (this.startEquity > 0 && this.currentEquity > 0) {
      const loss = ((this.startEquity - this.currentEquity) / this.startEquity) * 100
      if (loss >= l.maxDailyLossPercent) {
        return this.breach('maxDailyLoss', `Daily loss limit: ${loss.toFixed(2)}% >= ${l.maxDailyLossPercent}%`, now)
      }
    }
    return { allowed: true }
  }

  recordOrder(): void {
    this.orders.record()
  }

  updatePortfolio(openPositions: number, equity: number): void {
    this.openPositions = openPositions
    this.currentEquity = equity
    if (this.startEquity === 0) this.startEquity = equity
  }

  reset(): void {
    this.orders.clear()
    this.openPositions = 0
    this.startEquity = 0
    this.currentEquity = 0
    this.cooldownUntil = 0
  }

  private breach(rule: TradeRule, reason: string, now: number) {
    this.cooldownUntil = now + this.limits.cooldownOnBreachMs
    this.onRejected(rule, reason)
    this.onCooldownStarted(rule, this.limits.cooldownOnBreachMs)
    return { allowed: false, reason }
  }
}
