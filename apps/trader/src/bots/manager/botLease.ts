// One bot runs in one window at a time, so that no order is sent twice. A
// running bot holds a lease in local storage (shared by every window of the
// app) and renews it; a lease that was not renewed for 10 s is void, so a
// window that crashed or closed frees its bots by itself.

export const BOT_LEASE_KEY = 'vavediv:bot-leases'
export const LEASE_TTL_MS = 10_000
export const LEASE_RENEW_MS = 3_000
export const RUNNING_ELSEWHERE = 'Bot is already running in another window'

interface Lease {
  owner: string
  renewedAt: number
}

function read(): Record<string, Lease> {
  try {
    const p = JSON.parse(localStorage.getItem(BOT_LEASE_KEY) ?? '{}') as unknown
    return p !== null && typeof p === 'object' && !Array.isArray(p) ? (p as Record<string, Lease>) : {}
  } catch {
    return {}
  }
}

function write(all: Record<string, Lease>): void {
  localStorage.setItem(BOT_LEASE_KEY, JSON.stringify(all))
}

const live = (l: Lease | undefined, now: number): l is Lease =>
  !!l && typeof l.owner === 'string' && typeof l.renewedAt === 'number' && now - l.renewedAt < LEASE_TTL_MS

/** The leases this window holds. */
export class BotLeases {
  readonly owner: string
  private readonly held = new Set<string>()
  private timer: ReturnType<typeof setInterval> | null = null
  /** A lease another window took over while this one went quiet: the bot must stop here. */
  onLost: ((botId: string) => void) | null = null

  constructor(owner = `win_${Date.now()}_${Math.random().toString(36).slice(2, 11)}`) {
    this.owner = owner
  }

  /** Takes the bot's lease, or throws when a live lease of another window holds it. */
  acquire(botId: string): void {
    const now = Date.now()
    const all = read()
    const current = all[botId]
    if (live(current, now) && current.owner !== this.owner) throw new Error(RUNNING_ELSEWHERE)
    for (const [id, l] of Object.entries(all)) if (!live(l, now)) delete all[id]
    all[botId] = { owner: this.owner, renewedAt: now }
    write(all)
    this.held.add(botId)
    this.timer ??= setInterval(() => this.renew(), LEASE_RENEW_MS)
  }

  release(botId: string): void {
    if (!this.held.delete(botId)) return
    const all = read()
    if (all[botId]?.owner === this.owner) {
      delete all[botId]
      write(all)
    }
    if (this.held.size === 0) this.stopTimer()
  }

  releaseAll(): void {
    for (const id of [...this.held]) this.release(id)
  }

  holds(botId: string): boolean {
    return this.held.has(botId)
  }

  /** Whether storage still shows this window's lease on the bot, unexpired now. */
  holdsLive(botId: string): boolean {
    const l = read()[botId]
    return this.held.has(botId) && live(l, Date.now()) && l.owner === this.owner
  }

  private renew(): void {
    const now = Date.now()
    const all = read()
    const lost: string[] = []
    for (const id of [...this.held]) {
      const l = all[id]
      // Taken over after this window went quiet for too long: it is no longer ours.
      if (l && l.owner !== this.owner && live(l, now)) lost.push(id)
      else all[id] = { owner: this.owner, renewedAt: now }
    }
    write(all)
    for (const id of lost) this.held.delete(id)
    if (this.held.size === 0) this.stopTimer()
    for (const id of lost) this.onLost?.(id)
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
  }
}
