import type { CrashPolicyConfig } from './safetyConfig'
import { SlidingWindow } from './slidingWindow'

/** Restarts after crashes with exponential backoff; past the window's limit it gives up. */
export class RestartController {
  onScheduleRestart: (attempt: number, delayMs: number) => void = () => {}
  onRestart: (attempt: number) => void = () => {}
  onMaxRestartsExceeded: () => void = () => {}
  // Counts every scheduled restart for the life of the controller; nothing resets it.
  private attemptNumber = 0
  private crashes: SlidingWindow
  private timer: ReturnType<typeof setTimeout> | null = null

  constructor(private readonly policy: CrashPolicyConfig) {
    this.crashes = new SlidingWindow(policy.windowMs)
  }

  get currentAttempt(): number {
    return this.attemptNumber
  }

  handleCrash(): void {
    const now = Date.now()
    this.crashes.record(now)
    const p = this.policy
    if (this.crashes.count(now) > p.maxRestartsInWindow) {
      this.onMaxRestartsExceeded()
      return
    }
    const attempt = ++this.attemptNumber
    const delay = Math.min(p.baseBackoffMs * p.backoffMultiplier ** (attempt - 1), p.maxBackoffMs)
    this.onScheduleRestart(attempt, delay)
    this.cancel()
    this.timer = setTimeout(() => {
      this.timer = null
      this.onRestart(attempt)
    }, delay)
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }
}
