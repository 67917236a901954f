import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  BOT_EVENT,
  BotInstance,
  KillSwitchStore,
  LiveTradingFlag,
  WebRequestPolicy,
  botEventBus,
  type BotEvent,
  type BotExecution,
  type BotMarketFeed,
  type BotPermission,
  type BotWorkerPort,
  type Candle,
  type Position,
  type Tick,
} from '@/bots'
import { botModule, inProcessWorkerFactory } from '../support/inProcessWorker'

const ALL: BotPermission[] = ['trade', 'read-market', 'read-portfolio', 'storage']
const TICK: Tick = { time: 1, bid: 1.1, ask: 1.2 }

let events: BotEvent[]
beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 })
  localStorage.clear()
  events = []
  botEventBus.on(BOT_EVENT, (e) => events.push(e))
})
afterEach(() => {
  botEventBus.all.clear()
  vi.useRealTimers()
})

const settle = () => vi.advanceTimersByTimeAsync(0)
const types = () => events.map((e) => e.type)
const logs = () => events.flatMap((e) => (e.type === 'BOT_LOG' ? [`${e.level} ${e.message}`] : []))
const eventsOf = <T extends BotEvent['type']>(type: T) => events.filter((e): e is Extract<BotEvent, { type: T }> => e.type === type)

/** A market feed over plain handlers, standing in for the window's adapters. */
function feed() {
  const ticks = new Set<(t: Tick) => void>()
  const candles = new Set<(c: Candle) => void>()
  const port: BotMarketFeed = {
    subscribeTicks: (_s, h) => (ticks.add(h), () => ticks.delete(h)),
    subscribeCandleClose: (_s, _tf, h) => (candles.add(h), () => candles.delete(h)),
    getHistory: async (_s, _tf, count) => Array.from({ length: count }, (_, i) => ({ time: i, open: 1, high: 1, low: 1, close: 1, volume: 1 })),
    getLastTick: () => TICK,
    getSymbolInfo: (s) => ({ name: s, digits: 5 }),
  }
  return { port, tick: (t: Tick) => ticks.forEach((h) => h(t)), candle: (c: Candle) => candles.forEach((h) => h(c)), ticks, candles }
}

function execution(positions: Position[] = []) {
  const sent: unknown[] = []
  const port: BotExecution = {
    sendOrder: async (o) => (sent.push(o), { orderId: `o${sent.length}` }),
    cancelOrder: async () => {},
    getPositions: () => positions,
    getBalance: () => 1000,
    getEquity: () => 1000,
  }
  return { port, sent, positions }
}

function bot(definition: string, opts: { permissions?: BotPermission[]; spawn?: () => BotWorkerPort; withFeed?: boolean } = {}) {
  const workers = inProcessWorkerFactory({ console: { error() {} } })
  const f = feed()
  const x = execution()
  const b = new BotInstance('b1', null, opts.withFeed === false ? null : f.port, x.port, { spawn: opts.spawn ?? workers.spawn })
  b.setCompiledCode(botModule(definition))
  b.setPermissions(opts.permissions ?? ALL)
  b.setRunConfig({ symbol: 'EURUSD', timeframe: '1m' })
  return { b, workers, feed: f, exec: x }
}

/** Bot code whose onInit runs `body` with `ctx` and reports what it got as a log line. */
const probe = (body: string) =>
  `{ async onInit(ctx) { try { ctx.log.info('ok ' + JSON.stringify(await (async () => { ${body} })())) } catch (e) { ctx.log.info('err ' + e.message) } } }`

describe('BotInstance: start', () => {
  it('refuses to start without code or while the kill switch is on', () => {
    const b = new BotInstance('b1')
    expect(() => b.start()).toThrow('Bot must be compiled before starting')
    b.setCompiledCode('x')
    KillSwitchStore.activate('b1', 'r')
    expect(() => b.start()).toThrow('Kill switch is active for this bot. Clear it before starting.')
  })

  it('sends the allow-list only while it is enforced', () => {
    WebRequestPolicy.addRule('https://a.com/*')
    WebRequestPolicy.addRule('https://b.com/*')
    WebRequestPolicy.toggleRule(1)
    const { b, workers } = bot('{}')
    b.start()
    expect(workers.spawned[0].received[0]).toEqual({ type: 'init', code: b.compiledCode, botId: 'b1', webrequestWhitelist: ['https://a.com/*'] })
    WebRequestPolicy.setEnabled(false)
    b.start()
    expect(workers.spawned[1].received[0]).not.toHaveProperty('webrequestWhitelist')
  })

  it('runs: ready, onInit, then ticks and candle closes from the run configuration', async () => {
    const { b, workers, feed: f } = bot(`{
      onInit(ctx) { ctx.log.info('init ' + ctx.market.getSymbolInfo('EURUSD').digits) },
      onTick(ctx, tick) { ctx.log.info('tick ' + tick.bid + ' last ' + ctx.market.getLastTick('EURUSD').bid) },
      onCandleClose(ctx, c) { ctx.log.info('candle ' + c.close) },
    }`)
    b.start()
    await settle()
    expect(b.status).toBe('running')
    expect(types()).toEqual(['BOT_STARTED', 'BOT_LOG'])
    f.tick({ time: 2, bid: 1.5, ask: 1.6 })
    await settle()
    f.candle({ time: 3, open: 1, high: 2, low: 0, close: 1.7, volume: 9 })
    await settle()
    expect(logs()).toEqual(['info init 5', 'info tick 1.5 last 1.5', 'info candle 1.7'])
    expect(workers.spawned[0].received.filter((m) => (m as { type: string }).type === 'market-data')).toEqual([
      { type: 'market-data', symbol: 'EURUSD', tick: TICK, symbolInfo: { name: 'EURUSD', digits: 5 } },
      { type: 'market-data', symbol: 'EURUSD', tick: { time: 2, bid: 1.5, ask: 1.6 } },
    ])
  })

  it('runs onTimer once a second from ready until stop', async () => {
    const { b, workers } = bot(`{ onInit() { return new Promise((r) => setTimeout(r, 1500)) }, onTimer(ctx) { ctx.log.info('timer') } }`)
    b.start()
    await settle()
    const timers = () => logs().filter((l) => l === 'info timer').length
    // The first timer waits behind onInit.
    await vi.advanceTimersByTimeAsync(1499)
    expect(timers()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(timers()).toBe(1)
    await vi.advanceTimersByTimeAsync(3000)
    expect(timers()).toBe(4)
    b.stop()
    await vi.advanceTimersByTimeAsync(5000)
    expect(timers()).toBe(4)
    const hooks = workers.spawned[0].received.flatMap((m) => ((m as { hook?: string }).hook ? [(m as { hook: string }).hook] : []))
    expect(hooks).toEqual(['onInit', 'onTimer', 'onTimer', 'onTimer', 'onTimer'])
  })

  it('a manual start during the backoff cancels the pending restart', async () => {
    const { b, workers } = bot('{}')
    const good = b.compiledCode
    b.setCompiledCode('module.exports = 7')
    b.start()
    await settle()
    expect(eventsOf('BOT_RESTART_SCHEDULED')).toHaveLength(1)
    b.setCompiledCode(good)
    b.start()
    await vi.advanceTimersByTimeAsync(5000)
    expect(types()).not.toContain('BOT_RESTARTED')
    expect(workers.spawned.filter((w) => !w.terminated)).toHaveLength(1)
  })
})

describe('BotInstance: supervision', () => {
  it('kills an onInit that outlives 10 s and restarts it after 1 s', async () => {
    const { b, workers } = bot('{ onInit() { return new Promise(() => {}) } }')
    b.start()
    await settle()
    await vi.advanceTimersByTimeAsync(9999)
    // The timers held behind the stuck onInit overflow their queue.
    expect(eventsOf('BOT_DROPPED_EVENTS').map((e) => e.hook)).toEqual(['onTimer', 'onTimer', 'onTimer', 'onTimer'])
    events = events.filter((e) => e.type !== 'BOT_DROPPED_EVENTS')
    expect(types()).toEqual(['BOT_STARTED'])
    await vi.advanceTimersByTimeAsync(1)
    expect(events.slice(1)).toEqual([
      { type: 'BOT_TIMEOUT', hook: 'onInit', timeoutMs: 10_000, timestamp: Date.now(), botId: 'b1' },
      { type: 'BOT_KILLED', reason: 'timeout', timestamp: Date.now(), botId: 'b1' },
      { type: 'BOT_RESTART_SCHEDULED', attemptNumber: 1, delayMs: 1000, timestamp: Date.now(), botId: 'b1' },
    ])
    expect([b.status, workers.spawned[0].terminated]).toEqual(['killed', true])
    await vi.advanceTimersByTimeAsync(1000)
    expect(types().slice(4)).toEqual(['BOT_RESTARTED', 'BOT_STARTED'])
    expect(b.status).toBe('running')
  })

  it('times the worker\'s start like onInit: a worker that never becomes ready is killed', async () => {
    const stuck: BotWorkerPort = { postMessage() {}, terminate: vi.fn(), onmessage: null, onerror: null }
    const { b } = bot('{}', { spawn: () => stuck })
    b.start()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(types()).toEqual(['BOT_TIMEOUT', 'BOT_KILLED', 'BOT_RESTART_SCHEDULED'])
    expect(eventsOf('BOT_TIMEOUT')[0]).toMatchObject({ hook: 'init', timeoutMs: 10_000 })
    expect(stuck.terminate).toHaveBeenCalled()
  })

  it('switches a bot off at the fourth crash within a minute, for good', async () => {
    const { b, workers } = bot('{}')
    b.setCompiledCode('module.exports = 7')
    b.start()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(eventsOf('BOT_RESTART_SCHEDULED').map((e) => e.delayMs)).toEqual([1000, 2000, 4000])
    expect(eventsOf('BOT_ERROR').map((e) => e.error)).toEqual(Array(4).fill('Bot code did not export a valid BotDefinition'))
    expect(eventsOf('BOT_KILL_SWITCH_ACTIVATED')).toEqual([
      { type: 'BOT_KILL_SWITCH_ACTIVATED', reason: 'Max restarts exceeded (3 in 60s)', timestamp: expect.any(Number), botId: 'b1' },
    ])
    expect(b.status).toBe('killed')
    expect(workers.spawned.map((w) => w.terminated)).toEqual([true, true, true, true])
    expect(KillSwitchStore.getState('b1')?.reason).toBe('Max restarts exceeded (3 in 60s)')
    expect(() => b.start()).toThrow('Kill switch is active')
  })

  it('counts a hook error as a crash and leaves the status as it was', async () => {
    const { b } = bot('{ onInit() { throw new Error("bad init") } }')
    b.start()
    await settle()
    expect(eventsOf('BOT_ERROR')[0].error).toMatch(/^bad init\n/)
    expect(b.status).toBe('running')
    expect(eventsOf('BOT_RESTART_SCHEDULED')).toHaveLength(1)
  })

  it('reports a worker error event and counts a crash', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { b, workers } = bot('{}')
    b.start()
    workers.spawned[0].onerror!({})
    expect(b.status).toBe('error')
    expect(eventsOf('BOT_ERROR')[0].error).toBe('Worker failed to load')
    expect(error).toHaveBeenCalledWith('[Bot b1] Worker error:', {})
    expect(types()).toContain('BOT_RESTART_SCHEDULED')
  })

  it('warns when no tick came for more than ten seconds', async () => {
    const { b } = bot('{}')
    b.start()
    await settle()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(logs()).toEqual([])
    await vi.advanceTimersByTimeAsync(10_000)
    expect(logs()).toEqual(['warn [Heartbeat] No tick received for 20s'])
  })
})

describe('BotInstance: limits on what the bot sends', () => {
  it('passes fifty of sixty log lines and reports the ten dropped within five seconds', async () => {
    const { b } = bot(`{ onInit(ctx) { for (let i = 0; i < 60; i++) ctx.log.info('l' + i) } }`)
    b.start()
    await settle()
    expect(eventsOf('BOT_LOG')).toHaveLength(50)
    await vi.advanceTimersByTimeAsync(5000)
    expect(eventsOf('BOT_RATE_LIMITED')).toEqual([
      { type: 'BOT_RATE_LIMITED', category: 'log', droppedCount: 10, timestamp: expect.any(Number), botId: 'b1' },
    ])
  })

  it('forwards thirty chart commands a second while running and logs the refusal once', async () => {
    const { b } = bot(`{ onInit(ctx) { for (let i = 0; i < 35; i++) ctx.chart.removeLine('l' + i) } }`)
    b.start()
    await settle()
    expect(eventsOf('BOT_CHART_COMMAND')).toHaveLength(30)
    expect(logs()).toEqual(['warn [Safety] Rate limit: 30 chart commands/second exceeded'])
  })

  it('drops chart commands while not running', async () => {
    const { b, workers } = bot(`{ onInit() { return new Promise(() => {}) } }`)
    b.start()
    await settle()
    await vi.advanceTimersByTimeAsync(10_000) // killed
    workers.spawned[0].onmessage?.({ data: { type: 'chart-command', action: 'clearAll', params: {} } })
    expect(eventsOf('BOT_CHART_COMMAND')).toEqual([])
  })

  it('answers twenty candle requests a minute and refuses the next with the rate text', async () => {
    const { b } = bot(probe(`
      for (let i = 0; i < 20; i++) await ctx.market.getCandles('EURUSD', '1m', 2)
      return ctx.market.getCandles('EURUSD', '1m', 2)`))
    b.start()
    await settle()
    expect(logs()).toEqual([
      'warn [Safety] Rate limit: 20 candle requests/minute exceeded',
      'info err Rate limit: 20 candle requests/minute exceeded',
    ])
  })

  it('denies storage without the permission while the bot still reads its own value', async () => {
    const { b } = bot(probe(`ctx.storage.set('k', 5); return ctx.storage.get('k')`), { permissions: ['trade'] })
    b.start()
    await settle()
    expect(logs()).toEqual(["warn [Permissions] Storage operation denied: bot lacks 'storage' permission", 'info ok 5'])
  })

  it('counts storage writes beyond the rate and reports them', async () => {
    const { b } = bot(`{ onInit(ctx) { for (let i = 0; i < 25; i++) ctx.storage.set('k', i) } }`)
    b.start()
    await settle()
    await vi.advanceTimersByTimeAsync(5000)
    expect(eventsOf('BOT_RATE_LIMITED').map((e) => [e.category, e.droppedCount])).toEqual([['storage', 5]])
  })
})

describe('BotInstance: requests', () => {
  const send = `return ctx.order.send({ symbol: 'EURUSD', type: 'market', side: 'buy', volume: 0.1 })`

  it.each([
    ['no trade permission, live trading off', ['read-market'], false, "err Permission denied: bot lacks 'trade' permission", "warn [Permissions] Permission denied: bot lacks 'trade' permission"],
    ['live trading off', ALL, false, 'err Trading disabled. Enable "Live Trading" toggle to allow orders.', 'warn [Trade] Order rejected: Trading is disabled'],
  ] as const)('refuses an order with %s', async (_, permissions, live, answer, log) => {
    LiveTradingFlag.setEnabled(live)
    const { b, exec } = bot(probe(send), { permissions: [...permissions] })
    b.start()
    await settle()
    expect(logs()).toEqual([log, `info ${answer}`])
    expect(exec.sent).toEqual([])
  })

  it('refuses cancels too while live trading is off, and the guard counts nothing meanwhile', async () => {
    const { b } = bot(probe(`
      for (let i = 0; i < 12; i++) await ctx.order.send({}).catch(() => {})
      await ctx.order.cancel('1').catch((e) => ctx.log.info('cancel ' + e.message))
      globalThis.__live()
      const ids = []
      for (let i = 0; i < 10; i++) ids.push((await ctx.order.send({ symbol: 'S', volume: i })).orderId)
      await ctx.order.cancel('1')
      return ids.length`))
    ;(globalThis as { __live?: () => void }).__live = () => LiveTradingFlag.setEnabled(true)
    b.start()
    await settle()
    expect(logs().filter((l) => l.startsWith('info cancel') || l.startsWith('info ok'))).toEqual([
      'info cancel Trading disabled. Enable "Live Trading" toggle to allow orders.',
      'info ok 10',
    ])
    delete (globalThis as { __live?: unknown }).__live
  })

  it('logs an order that passes and answers its id; the guard refuses the eleventh of the minute', async () => {
    LiveTradingFlag.setEnabled(true)
    const { b, exec } = bot(probe(`
      const ids = []
      for (let i = 0; i < 10; i++) ids.push((await ctx.order.send({ symbol: 'EURUSD', volume: i })).orderId)
      try { await ctx.order.send({ symbol: 'EURUSD', volume: 10 }) } catch (e) { ids.push(e.message) }
      return ids`))
    b.start()
    await settle()
    expect(logs()[0]).toBe('info [Trade] send: {"symbol":"EURUSD","volume":0}')
    expect(logs().at(-1)).toBe('info ok ["o1","o2","o3","o4","o5","o6","o7","o8","o9","o10","Rate limit: 10 orders/minute exceeded"]')
    expect(logs()).toContain('warn [TradeGuard] Cooldown started: maxOrdersPerMinute (60s)')
    expect(eventsOf('BOT_TRADE_GUARD').map((e) => [e.rule, e.detail])).toEqual([['maxOrdersPerMinute', 'Rate limit: 10 orders/minute exceeded']])
    expect(exec.sent).toHaveLength(10)
  })

  it('refuses the first order after a portfolio push that finds the position limit reached', async () => {
    LiveTradingFlag.setEnabled(true)
    const { b, exec, feed: f } = bot('{ async onTick(ctx) { try { await ctx.order.send({}) } catch (e) { ctx.log.info(e.message) } } }')
    exec.positions.push(...Array.from({ length: 20 }, (_, i) => ({ id: String(i), symbol: 'S', volume: 1, side: 'buy' as const, entryPrice: 1 })))
    b.start()
    await vi.advanceTimersByTimeAsync(2000)
    f.tick(TICK)
    await settle()
    expect(logs()).toEqual(['info Position limit: 20 max open positions reached'])
  })

  it('without read-market still feeds ticks and symbol information, refusing only candle history', async () => {
    const { b, feed: f } = bot(`{
      onTick(ctx, t) { ctx.log.info('tick ' + t.bid + ' ' + ctx.market.getSymbolInfo('EURUSD').name) },
      async onTimer(ctx) { try { await ctx.market.getCandles('EURUSD', '1m', 1) } catch (e) { ctx.log.info(e.message) } },
    }`, { permissions: ['trade'] })
    b.start()
    await settle()
    f.tick(TICK)
    await settle()
    b.sendTimer()
    await settle()
    expect(logs()).toEqual([
      'info tick 1.1 EURUSD',
      "warn [Permissions] Permission denied: bot lacks 'read-market' permission",
      "info Permission denied: bot lacks 'read-market' permission",
    ])
  })

  it('reads the portfolio through the execution adapter', async () => {
    const { b } = bot(probe(`return [await ctx.portfolio.getPositions(), await ctx.portfolio.getBalance(), await ctx.portfolio.getEquity()]`))
    b.start()
    await settle()
    expect(logs()).toEqual(['info ok [[],1000,1000]'])
  })

  it('reports a blocked web request with the worker\'s time', async () => {
    const { b, workers } = bot('{}')
    b.start()
    await settle()
    workers.spawned[0].onmessage!({ data: { type: 'webrequest-blocked', url: 'https://x/', timestamp: 5 } })
    expect(eventsOf('BOT_WEBREQUEST_BLOCKED')).toEqual([{ type: 'BOT_WEBREQUEST_BLOCKED', url: 'https://x/', timestamp: 5, botId: 'b1' }])
  })
})

describe('BotInstance: stop and dispose', () => {
  it('clears the chart, tells the worker to stop, passes on what onDispose logs and ends the worker when it answers', async () => {
    const { b, workers, feed: f } = bot(`{ onDispose(ctx) { ctx.log.info('bye') } }`)
    b.start()
    await settle()
    events.length = 0
    b.stop()
    await settle()
    expect(events).toEqual([
      { type: 'BOT_CHART_COMMAND', action: 'clearAll', params: {}, timestamp: expect.any(Number), botId: 'b1' },
      { type: 'BOT_STOPPED', reason: 'user', botId: 'b1' },
      { type: 'BOT_LOG', level: 'info', message: 'bye', timestamp: expect.any(Number), botId: 'b1' },
    ])
    expect(b.status).toBe('stopped')
    expect([f.ticks.size, f.candles.size]).toEqual([0, 0])
    const w = workers.spawned[0]
    expect(w.received.at(-1)).toEqual({ type: 'stop' })
    expect(w.terminated).toBe(true)
  })

  it.each([
    ['never answers', `{ onDispose(ctx) { ctx.log.info('bye'); return new Promise(() => {}) } }`, ['info bye'], 3000],
    ['fails', `{ onDispose(ctx) { ctx.log.info('bye'); throw new Error('gone wrong') } }`, ['info bye', 'error gone wrong'], 0],
  ])('ends a worker whose onDispose %s, logging what it said, the status staying stopped', async (_, code, said, endsAt) => {
    const { b, workers } = bot(code)
    b.start()
    await settle()
    events.length = 0
    b.stop()
    await settle()
    const w = workers.spawned[0]
    if (endsAt) {
      await vi.advanceTimersByTimeAsync(endsAt - 1)
      expect(w.terminated).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
    }
    expect(w.terminated).toBe(true)
    expect(logs().map((l) => l.split('\n')[0])).toEqual(said)
    expect([b.status, types().includes('BOT_ERROR')]).toEqual(['stopped', false])
  })

  it('ends a stopping worker at once on dispose', async () => {
    const { b, workers } = bot(`{ onDispose() { return new Promise(() => {}) } }`)
    b.start()
    await settle()
    b.stop()
    await settle()
    b.dispose()
    expect(workers.spawned[0].terminated).toBe(true)
  })

  it('stops even when a chart listener fails', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    botEventBus.on(BOT_EVENT, (e) => {
      if (e.type === 'BOT_CHART_COMMAND') throw new Error('chart gone')
    })
    const { b } = bot('{}')
    b.stop()
    expect(error).toHaveBeenCalledWith('[Bot b1] clearAll during stop failed:', expect.any(Error))
    expect(types()).toContain('BOT_STOPPED')
  })

  it('disposes silently: worker ended at once, status idle, no restart', async () => {
    const { b, workers } = bot('{ onInit() { throw new Error("x") } }')
    b.start()
    await settle()
    events.length = 0
    b.dispose()
    await vi.advanceTimersByTimeAsync(60_000)
    expect([b.status, workers.spawned[0].terminated, events]).toEqual(['idle', true, []])
  })
})
