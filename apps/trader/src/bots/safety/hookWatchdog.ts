import type { HookTimeouts } from './safetyConfig'

/** The hooks a watchdog times: the bot's own, and "init", the worker's start, timed like onInit. */
export type WatchedHook = keyof HookTimeouts | 'init'

/** One timer for the hook in flight; reports only (id, hook, ms), no texts. */
export class HookWatchdog {
  onTimeout: ((hookId: string, hook: WatchedHook, timeoutMs: number) => void) | null = null
  private timer: ReturnType<typeof setTimeout> | null = null
  private watched: string | null = null

  constructor(private readonly timeouts: HookTimeouts) {}

  startWatching(hookId: string, hook: WatchedHook): void {
    this.cancel()
    const ms = this.timeouts[hook === 'init' ? 'onInit' : hook]
    this.watched = hookId
    this.timer = setTimeout(() => {
      this.timer = null
      this.watched = null
      this.onTimeout?.(hookId, hook, ms)
    }, ms)
  }

  hookCompleted(hookId: string): void {
    if (hookId === this.watched) this.cancel()
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
    this.watched = null
  }

  dispose(): void {
    this.cancel()
    this.onTimeout = null
  }
}
