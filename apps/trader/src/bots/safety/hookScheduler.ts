import type { HookName } from '../sdk'
import type { HookPayload } from '../worker'
import type { HookQueueConfig } from './safetyConfig'

export interface HookEntry {
  hookId: string
  hook: HookName
  payload: HookPayload
  enqueuedAt: number
}

const PRIORITY: Record<HookName, number> = { onDispose: 0, onInit: 1, onCandleClose: 2, onTimer: 3, onTick: 4 }

// One counter for every scheduler of the window.
let hookCounter = 0

/** One hook in flight; the rest wait, ticks keeping only the newest. */
export class HookScheduler {
  onDispatch: (entry: HookEntry) => void = () => {}
  onDrop: (hook: HookName, count: number) => void = () => {}
  private queue: HookEntry[] = []
  private inFlight: HookEntry | null = null

  constructor(private readonly config: HookQueueConfig) {}

  get currentHook(): HookEntry | null {
    return this.inFlight
  }

  get queueLength(): number {
    return this.queue.length
  }

  enqueue(hook: HookName, payload?: HookPayload): string {
    const entry: HookEntry = { hookId: `hook_${++hookCounter}_${Date.now()}`, hook, payload, enqueuedAt: Date.now() }
    if (this.admit(entry)) this.queue.push(entry)
    if (!this.inFlight) this.dispatchNext()
    return entry.hookId
  }

  hookCompleted(hookId: string): void {
    if (this.inFlight?.hookId !== hookId) return
    this.inFlight = null
    this.dispatchNext()
  }

  clear(): void {
    this.queue = []
    this.inFlight = null
  }

  // Applies the drop rule for the new entry; false when the entry itself is dropped.
  private admit(entry: HookEntry): boolean {
    const held = this.queue.filter((e) => e.hook === entry.hook)
    if (entry.hook === 'onTick') {
      if (held.length) {
        this.queue = this.queue.filter((e) => e.hook !== 'onTick')
        this.onDrop('onTick', held.length)
      }
    } else if (entry.hook === 'onCandleClose') {
      const max = this.config.candleMaxQueue
      if (held.length >= max) {
        const gone = new Set(held.slice(0, held.length - max + 1))
        this.queue = this.queue.filter((e) => !gone.has(e))
        this.onDrop('onCandleClose', gone.size)
      }
    } else if (entry.hook === 'onTimer' && held.length >= this.config.timerMaxQueue) {
      this.onDrop('onTimer', 1)
      return false
    }
    return true
  }

  private dispatchNext(): void {
    if (!this.queue.length) return
    let best = 0
    for (let i = 1; i < this.queue.length; i++) {
      if (PRIORITY[this.queue[i].hook] < PRIORITY[this.queue[best].hook]) best = i
    }
    const [entry] = this.queue.splice(best, 1)
    this.inFlight = entry
    this.onDispatch(entry)
  }
}
