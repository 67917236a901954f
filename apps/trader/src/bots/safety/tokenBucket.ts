export class TokenBucket {
  tokens: number
  lastRefill = Date.now()

  constructor(readonly capacity: number, readonly refillRate: number) {
    this.tokens = capacity
  }

  /** Refills for the time passed, then takes one token if there is one. */
  tryConsume(): boolean {
    const now = Date.now()
    this.tokens = Math.min(this.capacity, this.tokens + ((now - this.lastRefill) / 1000) * this.refillRate)
    this.lastRefill = now
    if (this.tokens < 1) return false
    this.tokens -= 1
    return true
  }
}
