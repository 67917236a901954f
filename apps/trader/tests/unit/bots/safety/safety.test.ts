import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  DEFAULT_SAFETY_CONFIG,
  HookScheduler,
  HookWatchdog,
  KILL_SWITCH_KEY,
  KillSwitchStore,
  LIVE_TRADING_KEY,
  LiveTradingFlag,
  MessageLimiter,
  RateLimit,
  RestartController,
  TokenBucket,
  TradeGuard,
  resolveSafetyConfig,
  type HookEntry,
} from '@/bots'

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 })
  localStorage.clear()
})
afterEach(() => vi.useRealTimers())

describe('safety config', () => {
  it('lays an override over the defaults group by group', () => {
    const c = resolveSafetyConfig({ hookTimeout: { onTick: 100 }, tradeLimits: { maxOpenPositions: 2 } })
    expect(c.hookTimeout).toEqual({ ...DEFAULT_SAFETY_CONFIG.hookTimeout, onTick: 100 })
    expect(c.tradeLimits.maxOpenPositions).toBe(2)
    expect(c.tradeLimits.maxOrdersPerMinute).toBe(10)
    expect(c.crashPolicy).toEqual(DEFAULT_SAFETY_CONFIG.crashPolicy)
    expect(resolveSafetyConfig(null)).toEqual(DEFAULT_SAFETY_CONFIG)
  })
})

describe('TokenBucket', () => {
  it('starts full, empties, and refills by the time passed up to its capacity', () => {
    const b = new TokenBucket(3, 2)
    expect([b.tryConsume(), b.tryConsume(), b.tryConsume(), b.tryConsume()]).toEqual([true, true, true, false])
    vi.advanceTimersByTime(499)
    expect(b.tryConsume()).toBe(false)
    vi.advanceTimersByTime(1)
    expect(b.tryConsume()).toBe(true)
    vi.advanceTimersByTime(60_000)
    expect([b.tryConsume(), b.tryConsume(), b.tryConsume(), b.tryConsume()]).toEqual([true, true, true, false])
  })
})

describe('MessageLimiter', () => {
  it('passes a burst of fifty log lines, counts the rest, and lets ten more through after a second', () => {
    const l = new MessageLimiter(DEFAULT_SAFETY_CONFIG.messageLimits)
    const results = Array.from({ length: 60 }, (_, i) => l.tryLog(`line ${i}`))
    expect(results.filter((r) => r.allowed)).toHaveLength(50)
    expect(results[59]).toEqual({ allowed: false, droppedCount: 10 })
    vi.advanceTimersByTime(1000)
    expect(Array.from({ length: 11 }, () => l.tryLog('x').allowed).filter(Boolean)).toHaveLength(10)
    expect(l.resetDroppedCounts()).toEqual({ logs: 11, storage: 0 })
    expect(l.resetDroppedCounts()).toEqual({ logs: 0, storage: 0 })
  })

  it('cuts a long line to 2000 characters and marks it', () => {
    const l = new MessageLimiter(DEFAULT_SAFETY_CONFIG.messageLimits)
    const r = l.tryLog('a'.repeat(1999) + 'bc' + 'd'.repeat(499))
    expect(r.truncatedMessage).toBe('a'.repeat(1999) + 'b... [truncated]')
    expect(l.tryLog('z'.repeat(2000)).truncatedMessage).toBe('z'.repeat(2000))
  })

  it('limits storage writes to bursts of twenty refilled at five a second', () => {
    const l = new MessageLimiter(DEFAULT_SAFETY_CONFIG.messageLimits)
    expect(Array.from({ length: 25 }, () => l.tryStorage().allowed).filter(Boolean)).toHaveLength(20)
    vi.advanceTimersByTime(1000)
    expect(Array.from({ length: 6 }, () => l.tryStorage().allowed).filter(Boolean)).toHaveLength(5)
    expect(l.resetDroppedCounts()).toEqual({ logs: 0, storage: 6 })
  })
})

describe('RateLimit', () => {
  it('refuses beyond its count within the period and names it', () => {
    const r = new RateLimit(3, 'chart commands', 'second')
    expect([r.tryTake(), r.tryTake(), r.tryTake(), r.tryTake()]).toEqual([true, true, true, false])
    expect(r.refusal).toBe('Rate limit: 3 chart commands/second exceeded')
    vi.advanceTimersByTime(999)
    expect(r.tryTake()).toBe(false)
    vi.advanceTimersByTime(1)
    expect(r.tryTake()).toBe(true)
    expect(new RateLimit(20, 'candle requests', 'minute').refusal).toBe('Rate limit: 20 candle requests/minute exceeded')
  })
})

describe('HookScheduler', () => {
  function scheduler() {
    const s = new HookScheduler(DEFAULT_SAFETY_CONFIG.hookQueue)
    const dispatched: HookEntry[] = []
    const drops: [string, number][] = []
    s.onDispatch = (e) => dispatched.push(e)
    s.onDrop = (hook, n) => drops.push([hook, n])
    return { s, dispatched, drops }
  }

  it('keeps one hook in flight and numbers hooks from one counter', () => {
    const { s, dispatched } = scheduler()
    const other = new HookScheduler(DEFAULT_SAFETY_CONFIG.hookQueue)
    const a = s.enqueue('onInit')
    const b = other.enqueue('onInit')
    const c = s.enqueue('onTimer')
    const n = (id: string) => Number(/^hook_(\d+)_\d+$/.exec(id)![1])
    expect([n(b) - n(a), n(c) - n(b)]).toEqual([1, 1])
    expect(dispatched.map((e) => e.hookId)).toEqual([a])
    expect(s.currentHook?.hookId).toBe(a)
    s.hookCompleted(c) // not the one in flight
    expect(dispatched).toHaveLength(1)
    s.hookCompleted(a)
    expect(dispatched.map((e) => e.hookId)).toEqual([a, c])
  })

  it('dispatches by priority, arrival order among equals', () => {
    const { s, dispatched } = scheduler()
    s.enqueue('onTimer') // in flight
    s.enqueue('onTick', { tick: 1 })
    s.enqueue('onCandleClose', { candle: 1 })
    s.enqueue('onTimer')
    s.enqueue('onCandleClose', { candle: 2 })
    s.enqueue('onDispose')
    s.enqueue('onInit')
    while (s.currentHook) s.hookCompleted(s.currentHook.hookId)
    expect(dispatched.map((e) => [e.hook, e.payload])).toEqual([
      ['onTimer', undefined],
      ['onDispose', undefined],
      ['onInit', undefined],
      ['onCandleClose', { candle: 1 }],
      ['onCandleClose', { candle: 2 }],
      ['onTimer', undefined],
      ['onTick', { tick: 1 }],
    ])
  })

  it('keeps only the newest tick waiting', () => {
    const { s, drops } = scheduler()
    s.enqueue('onInit')
    for (let i = 1; i <= 5; i++) s.enqueue('onTick', { tick: i })
    expect(drops).toEqual([['onTick', 1], ['onTick', 1], ['onTick', 1], ['onTick', 1]])
    expect(s.queueLength).toBe(1)
  })

  it('drops the oldest waiting candle close past ten and a new timer past five', () => {
    const { s, dispatched, drops } = scheduler()
    s.enqueue('onInit')
    for (let i = 1; i <= 11; i++) s.enqueue('onCandleClose', { candle: i })
    for (let i = 1; i <= 6; i++) s.enqueue('onTimer')
    expect(drops).toEqual([['onCandleClose', 1], ['onTimer', 1]])
    expect(s.queueLength).toBe(15)
    s.hookCompleted(s.currentHook!.hookId)
    expect(dispatched[1].payload).toEqual({ candle: 2 })
  })

  it('clear empties the queue and forgets the hook in flight', () => {
    const { s, dispatched } = scheduler()
    const first = s.enqueue('onInit')
    s.enqueue('onTimer')
    s.clear()
    expect([s.currentHook, s.queueLength]).toEqual([null, 0])
    s.hookCompleted(first)
    s.enqueue('onTick', { tick: 1 })
    expect(dispatched.map((e) => e.hook)).toEqual(['onInit', 'onTick'])
  })
})

describe('HookWatchdog', () => {
  it('reports the watched hook with its own timeout and nothing once it completed', () => {
    const w = new HookWatchdog(DEFAULT_SAFETY_CONFIG.hookTimeout)
    const onTimeout = vi.fn()
    w.onTimeout = onTimeout
    w.startWatching('h1', 'onTick')
    vi.advanceTimersByTime(4999)
    w.hookCompleted('other')
    vi.advanceTimersByTime(1)
    expect(onTimeout).toHaveBeenCalledWith('h1', 'onTick', 5000)

    w.startWatching('h2', 'onInit')
    w.startWatching('i1', 'init') // replaces h2's timer
    vi.advanceTimersByTime(9999)
    expect(onTimeout).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1)
    expect(onTimeout).toHaveBeenLastCalledWith('i1', 'init', 10_000)

    w.startWatching('h3', 'onTimer')
    w.hookCompleted('h3')
    w.startWatching('h4', 'onDispose')
    w.dispose()
    vi.advanceTimersByTime(60_000)
    expect(onTimeout).toHaveBeenCalledTimes(2)
  })
})

describe('TradeGuard', () => {
  function guard(limits = {}) {
    const g = new TradeGuard({ ...DEFAULT_SAFETY_CONFIG.tradeLimits, ...limits })
    const rejected: [string, string][] = []
    const cooldowns: [string, number][] = []
    g.onRejected = (rule, text) => rejected.push([rule, text])
    g.onCooldownStarted = (rule, ms) => cooldowns.push([rule, ms])
    return { g, rejected, cooldowns }
  }
  const order = (g: TradeGuard) => {
    const r = g.canTrade('send')
    if (r.allowed) g.recordOrder()
    return r
  }

  it('refuses the eleventh order of a minute and cools down for a minute, letting cancels through', () => {
    const { g, rejected, cooldowns } = guard()
    for (let i = 0; i < 10; i++) expect(order(g).allowed).toBe(true)
    expect(order(g)).toEqual({ allowed: false, reason: 'Rate limit: 10 orders/minute exceeded' })
    expect(cooldowns).toEqual([['maxOrdersPerMinute', 60_000]])
    expect(g.canTrade('cancel')).toEqual({ allowed: true })
    expect(order(g).reason).toBe('Cooldown active (60s remaining)')
    vi.advanceTimersByTime(59_001)
    expect(order(g).reason).toBe('Cooldown active (1s remaining)')
    expect(cooldowns).toHaveLength(1)
    expect(rejected.map((r) => r[0])).toEqual(['maxOrdersPerMinute', 'cooldown', 'cooldown'])
    vi.advanceTimersByTime(999)
    // The ten orders are a minute old: forgotten.
    expect(order(g).allowed).toBe(true)
  })

  it('counts orders over a fixed minute', () => {
    const { g } = guard({ maxOrdersPerMinute: 2 })
    order(g)
    vi.advanceTimersByTime(30_000)
    order(g)
    vi.advanceTimersByTime(30_000)
    expect(order(g).allowed).toBe(true)
  })

  it('refuses at the position limit without a cooldown', () => {
    const { g, rejected, cooldowns } = guard()
    g.updatePortfolio(20, 10_000)
    const text = 'Position limit: 20 max open positions reached'
    expect(order(g)).toEqual({ allowed: false, reason: text })
    expect(rejected).toEqual([['maxOpenPositions', text]])
    expect(cooldowns).toEqual([])
    g.updatePortfolio(19, 10_000)
    expect(order(g).allowed).toBe(true)
  })

  it('refuses at the daily loss limit from the first non-zero equity since the reset', () => {
    const { g, rejected, cooldowns } = guard()
    g.updatePortfolio(0, 0)
    g.updatePortfolio(0, 10_000)
    g.updatePortfolio(0, 9600)
    expect(order(g).allowed).toBe(true)
    g.updatePortfolio(0, 9500)
    const text = 'Daily loss limit: 5.00% >= 5%'
    expect(order(g)).toEqual({ allowed: false, reason: text })
    expect(rejected).toEqual([['maxDailyLoss', text]])
    expect(cooldowns).toEqual([['maxDailyLoss', 60_000]])
    g.reset()
    g.updatePortfolio(0, 9500)
    expect(order(g).allowed).toBe(true)
  })
})

describe('RestartController', () => {
  function controller(policy = {}) {
    const r = new RestartController({ ...DEFAULT_SAFETY_CONFIG.crashPolicy, ...policy })
    const log: string[] = []
    r.onScheduleRestart = (a, d) => log.push(`schedule ${a} ${d}`)
    r.onRestart = (a) => log.push(`restart ${a}`)
    r.onMaxRestartsExceeded = () => log.push('max')
    return { r, log }
  }

  it('backs off 1, 2 and 4 s and gives up at the fourth crash within the window', () => {
    const { r, log } = controller()
    r.handleCrash()
    vi.advanceTimersByTime(999)
    expect(log).toEqual(['schedule 1 1000'])
    vi.advanceTimersByTime(1)
    r.handleCrash()
    vi.advanceTimersByTime(2000)
    r.handleCrash()
    vi.advanceTimersByTime(4000)
    r.handleCrash()
    vi.advanceTimersByTime(60_000)
    expect(log).toEqual(['schedule 1 1000', 'restart 1', 'schedule 2 2000', 'restart 2', 'schedule 3 4000', 'restart 3', 'max'])
    expect(r.currentAttempt).toBe(3)
  })

  it('never resets the attempt count: later crashes go on backing off up to 30 s', () => {
    const { r, log } = controller({ maxRestartsInWindow: 100 })
    for (let i = 0; i < 7; i++) {
      r.handleCrash()
      vi.advanceTimersByTime(61_000)
    }
    expect(log.filter((l) => l.startsWith('schedule'))).toEqual([
      'schedule 1 1000',
      'schedule 2 2000',
      'schedule 3 4000',
      'schedule 4 8000',
      'schedule 5 16000',
      'schedule 6 30000',
      'schedule 7 30000',
    ])
  })

  it('continues from the attempt reached once the window has passed; cancel drops the pending restart', () => {
    const { r, log } = controller()
    for (let i = 0; i < 4; i++) r.handleCrash()
    expect(log.at(-1)).toBe('max')
    vi.advanceTimersByTime(60_001)
    log.length = 0
    r.handleCrash()
    r.cancel()
    vi.advanceTimersByTime(60_000)
    expect(log).toEqual(['schedule 4 8000'])
  })
})

describe('KillSwitchStore and LiveTradingFlag', () => {
  it('keep their state in local storage, read afresh each time', () => {
    KillSwitchStore.activate('b1', 'Max restarts exceeded (3 in 60s)')
    const stored = JSON.parse(localStorage.getItem(KILL_SWITCH_KEY)!)
    expect(stored).toEqual({ b1: { active: true, reason: 'Max restarts exceeded (3 in 60s)', activatedAt: Date.now() } })
    expect([KillSwitchStore.isActive('b1'), KillSwitchStore.isActive('b2')]).toEqual([true, false])
    localStorage.setItem(KILL_SWITCH_KEY, JSON.stringify({ ...stored, b2: { active: true, reason: 'x', activatedAt: 1 } }))
    expect(KillSwitchStore.getState('b2')?.reason).toBe('x')
    KillSwitchStore.clear('b1')
    expect(Object.keys(JSON.parse(localStorage.getItem(KILL_SWITCH_KEY)!))).toEqual(['b2'])
    expect(KillSwitchStore.getState('b1')).toBeUndefined()
  })

  it.each(['not json', '[1]', 'null', '"text"'])('reads %j as no kill switch', (raw) => {
    localStorage.setItem(KILL_SWITCH_KEY, raw)
    expect(KillSwitchStore.isActive('b1')).toBe(false)
    KillSwitchStore.activate('b1', 'r')
    expect(KillSwitchStore.isActive('b1')).toBe(true)
  })

  it('reads live trading as on only for the text "true"', () => {
    expect(LiveTradingFlag.isEnabled()).toBe(false)
    LiveTradingFlag.setEnabled(true)
    expect([localStorage.getItem(LIVE_TRADING_KEY), LiveTradingFlag.isEnabled()]).toEqual(['true', true])
    localStorage.setItem(LIVE_TRADING_KEY, 'TRUE')
    expect(LiveTradingFlag.isEnabled()).toBe(false)
    LiveTradingFlag.setEnabled(false)
    expect(localStorage.getItem(LIVE_TRADING_KEY)).toBe('false')
  })

  it('treats a storage that fails as off and ignores a failed write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(LiveTradingFlag.isEnabled()).toBe(false)
    expect(() => LiveTradingFlag.setEnabled(true)).not.toThrow()
  })
})
