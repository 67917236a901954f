/** Timestamps within the last `periodMs`; older ones are forgotten on every look. */
export class SlidingWindow {
  private stamps: number[] = []

  constructor(readonly periodMs: number) {}

  count(now = Date.now()): number {
    const cutoff = now - this.periodMs
    let drop = 0
    while (drop < this.stamps.length && this.stamps[drop] <= cutoff) drop++
    if (drop) this.stamps.splice(0, drop)
    return this.stamps.length
  }

  record(now = Date.now()): void {
    this.stamps.push(now)
  }

  clear(): void {
    this.stamps = []
  }
}

/**
 * At most `limit` uses per period; a refused use is not counted. Refusals read
 * "Rate limit: <limit> <kind>/<period> exceeded".
 */
export class RateLimit {
  private window: SlidingWindow

  constructor(readonly limit: number, readonly kind: string, readonly period: 'second' | 'minute') {
    this.window = new SlidingWindow(period === 'second' ? 1000 : 60_000)
  }

  get refusal(): string {
    return `Rate limit: ${this.limit} ${this.kind}/${this.period} exceeded`
  }

  tryTake(): boolean {
    const now = Date.now()
    if (this.window.count(now) >= this.limit) return false
    this.window.record(now)
    return true
  }

  clear(): void {
    this.window.clear()
  }
}
