import type { MessageLimitsConfig } from './safetyConfig'
import { TokenBucket } from './tokenBucket'

export class MessageLimiter {
  private logBucket: TokenBucket
  private storageBucket: TokenBucket
  private droppedLogs = 0
  private droppedStorage = 0

  constructor(private readonly config: MessageLimitsConfig) {
    this.logBucket = new TokenBucket(config.logBurstSize, config.logRefillRate)
    this.storageBucket = new TokenBucket(config.storageBurstSize, config.storageRefillRate)
  }

  tryLog(message: string): { allowed: boolean; truncatedMessage?: string; droppedCount: number } {
    if (!this.logBucket.tryConsume()) {
      this.droppedLogs++
      return { allowed: false, droppedCount: this.droppedLogs }
    }
    const max = this.config.maxLogMessageLength
    const truncatedMessage = message.length > max ? `${message.slice(0, max)}... [truncated]` : message
    return { allowed: true, truncatedMessage, droppedCount: this.droppedLogs }
  }

  tryStorage(): { allowed: boolean; droppedCount: number } {
    if (!this.storageBucket.tryConsume()) {
      this.droppedStorage++
      return { allowed: false, droppedCount: this.droppedStorage }
    }
    return { allowed: true, droppedCount: this.droppedStorage }
  }

  resetDroppedCounts(): { logs: number; storage: number } {
    const counts = { logs: this.droppedLogs, storage: this.droppedStorage }
    this.droppedLogs = 0
    this.droppedStorage = 0
    return counts
  }
}
