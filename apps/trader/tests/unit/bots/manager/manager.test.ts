import { createPinia, setActivePinia } from 'pinia'
import { bus } from '@/core'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  BOT_EVENT,
  BOT_LEASE_KEY,
  BotLeases,
  BotLibrary,
  BotManager,
  botEventBus,
  disposeBotManager,
  ExecutionAdapter,
  exportCompiledPackage,
  LiveTradingFlag,
  MarketFeedAdapter,
  exportSourcePackage,
  orderBody,
  recordBotEvent,
  RUNNING_ELSEWHERE,
  signCode,
  useBotChartRelay,
  useBots,
  useBotsStore,
  type BotEvent,
  type BotEventBody,
  type BotRecord,
  type Tick,
} from '@/bots'
import type { TradeableSymbol } from '@/trading'
import { botModule, inProcessWorkerFactory } from '../support/inProcessWorker'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})
afterEach(() => {
  disposeBotManager()
  vi.useRealTimers()
})

const record = (id: string, extra: Partial<BotRecord> = {}): BotRecord => ({
  id, name: id, version: '1.0.0', source: '', permissions: ['trade'], createdAt: 0, updatedAt: 0, ...extra,
})

describe('bot leases', () => {
  it('refuse a second window while the first renews, and free the bot 10 s after it stops renewing', () => {
    vi.useFakeTimers()
    const a = new BotLeases('A')
    const b = new BotLeases('B')
    const lost: string[] = []
    a.onLost = (id) => lost.push(id)
    a.acquire('bot')
    expect(() => b.acquire('bot')).toThrow(RUNNING_ELSEWHERE)
    vi.advanceTimersByTime(30_000)
    expect(() => b.acquire('bot')).toThrow(RUNNING_ELSEWHERE)
    // A's window goes quiet (its timers stop) and its lease runs out.
    const stored = JSON.parse(localStorage.getItem(BOT_LEASE_KEY)!)
    stored.bot.renewedAt = Date.now() - 10_000
    localStorage.setItem(BOT_LEASE_KEY, JSON.stringify(stored))
    b.acquire('bot')
    // A wakes up: the bot is B's now and stops in A.
    vi.advanceTimersByTime(3000)
    expect(lost).toEqual(['bot'])
    expect(a.holds('bot')).toBe(false)
    b.release('bot')
    a.acquire('bot')
    expect(a.holds('bot')).toBe(true)
  })
})

describe('an order at the moment of sending', () => {
  const BOT = 'lb'
  // A window's bot whose every tick sends one order, through the real adapter down to its request.
  async function running() {
    vi.useFakeTimers({ now: 1_700_000_000_000 })
    LiveTradingFlag.setEnabled(true)
    const onTick = new Set<(t: Tick) => void>()
    const feed = {
      subscribeTicks: (_s: string, h: (t: Tick) => void) => (onTick.add(h), () => onTick.delete(h)),
      subscribeCandleClose: () => () => {},
      getHistory: async () => [],
      getLastTick: () => undefined,
      getSymbolInfo: (s: string) => ({ name: s, digits: 5 }),
    } as unknown as MarketFeedAdapter
    const requests: unknown[] = []
    const exec = new ExecutionAdapter({
      accountId: () => 7,
      symbols: () => [{ id: 3, code: 'EURUSD', name: 'EURUSD' } as TradeableSymbol],
      request: async <T,>(req: unknown) => (requests.push(req), { order_id: requests.length } as T),
      account: () => ({ openPositions: [], balance: 0, equity: 0 }),
    })
    const m = new BotManager({
      marketFeed: () => feed,
      execution: () => exec,
      instance: { spawn: inProcessWorkerFactory({ console: { error() {} } }).spawn },
      leases: new BotLeases('A'),
    })
    BotLibrary.save(record(BOT))
    m.prepareCompiled(BOT, botModule(`{ async onTick(ctx) { await ctx.order.send({ symbol: 'EURUSD', type: 'market', side: 'buy', volume: 1 }) } }`))
    const logs: string[] = []
    botEventBus.on(BOT_EVENT, (e) => e.type === 'BOT_LOG' && e.botId === BOT && logs.push(e.message))
    m.startBot(BOT, { symbol: 'EURUSD', timeframe: '1m' })
    await vi.advanceTimersByTimeAsync(0)
    const tick = async () => {
      onTick.forEach((h) => h({ time: 1, bid: 1.1, ask: 1.2 }))
      await vi.advanceTimersByTimeAsync(0)
    }
    return { m, requests, logs, tick }
  }
  afterEach(() => botEventBus.all.clear())

  // What the lease store shows afterwards: another window's lease is left alone, a void own one dropped.
  it.each([
    ['goes out while this window holds the lease', () => {}, 1, 'running', 'A'],
    ['is not sent once another window has taken the lease', () =>
      localStorage.setItem(BOT_LEASE_KEY, JSON.stringify({ [BOT]: { owner: 'B', renewedAt: Date.now() } })), 0, 'stopped', 'B'],
    // The thread stalled past the lease: the clock moved on, the renewal timer has not run yet.
    ['is not sent after this window stalled past the lease', () => vi.setSystemTime(Date.now() + 10_001), 0, 'stopped', undefined],
  ] as const)('%s', async (_, meanwhile, sent, status, leaseOwner) => {
    const { m, requests, logs, tick } = await running()
    expect(m.getStatus(BOT)).toBe('running')
    meanwhile()
    await tick()
    expect(requests).toHaveLength(sent)
    expect(m.getStatus(BOT)).toBe(status)
    expect(logs.includes(`[System] Stopped here: ${RUNNING_ELSEWHERE}`)).toBe(sent === 0)
    expect(m.leases.holds(BOT)).toBe(sent === 1)
    expect(JSON.parse(localStorage.getItem(BOT_LEASE_KEY) ?? '{}')[BOT]?.owner).toBe(leaseOwner)
    m.dispose()
  })
})

describe('bot manager', () => {
  it('renames an imported bot whose id is taken, keeping the other', async () => {
    const m = new BotManager()
    BotLibrary.save(record('dup', { source: 'old' }))
    const bytes = exportSourcePackage(record('dup', { source: 'new' }))
    vi.spyOn(Date, 'now').mockReturnValue(1234)
    const imported = await m.importBot(bytes)
    expect(imported.id).toBe('dup_1234')
    expect(BotLibrary.list().map((r) => [r.id, r.source])).toEqual([['dup', 'old'], ['dup_1234', 'new']])
    m.dispose()
  })

  it('re-exports a read-only bot with a fresh signature over the same code', async () => {
    const m = new BotManager()
    BotLibrary.save(record('ro', { readOnly: true, compiledCode: 'export default {}', signature: '00'.repeat(32) }))
    const again = await m.importBot(await m.exportCompiledBot('ro'))
    expect(again).toMatchObject({ compiledCode: 'export default {}', signature: await signCode('export default {}') })
    await expect(m.exportCompiledBot('none')).rejects.toThrow('Bot none not found')
    m.dispose()
  })

  it('refuses a start before a compile', () => {
    const m = new BotManager()
    expect(() => m.startBot('x')).toThrow('Bot x not found. Compile first.')
    m.dispose()
  })
})

describe('useBots start of a compiled bot', () => {
  it('runs no compiled code whose signature is missing or does not hold', async () => {
    const code = 'export default {}'
    const signed = (await importSigned(code)).signature!
    BotLibrary.save(record('t', { readOnly: true, compiledCode: code + ' ', signature: signed }))
    BotLibrary.save(record('u', { readOnly: true, compiledCode: code }))
    const bots = useBots()
    const store = useBotsStore()
    await bots.startBot('t')
    expect([bots.error.value, store.getBotStatus('t')]).toEqual(['Integrity check failed: the compiled bot code has been tampered with', 'error'])
    await bots.startBot('u')
    expect([bots.error.value, store.getBotStatus('u')]).toEqual(['Compiled bot is missing integrity signature', 'error'])
    await bots.startBot('missing')
    expect(bots.error.value).toBe('Bot not found')
  })
})

async function importSigned(code: string) {
  const m = new BotManager()
  const r = await m.importBot(await exportCompiledPackage(record('s'), code))
  m.dispose()
  return r
}

describe('execution adapter order body', () => {
  it('maps sides and types, sends decimals as text and a price only where the type takes one', () => {
    const cases: [Parameters<typeof orderBody>[2], Record<string, unknown>][] = [
      [{ symbol: 'EURUSD', side: 'sell', type: 'limit', volume: 0.1, price: 1.2 }, { side: 1, type: 1, qty: '0.1', limit_price: '1.2', stop_price: null }],
      [{ symbol: 'EURUSD', side: 'buy', type: 'limit', volume: 1 }, { side: 0, type: 1, limit_price: null }],
      [{ symbol: 'EURUSD', side: 'buy', type: 'stop', volume: 1, price: 1.3, sl: 1.1, tp: 1.5 }, { type: 2, stop_price: '1.3', stop_loss: '1.1', take_profit: '1.5' }],
      [{ symbol: 'EURUSD', side: 'x' as 'buy', type: 'market', volume: 2, price: 1.3 }, { side: 0, type: 0, limit_price: null, stop_price: null }],
    ]
    for (const [order, want] of cases) expect(orderBody(7, 3, order, 'bot_1_abcdef')).toMatchObject({ account_id: 7, symbol_id: 3, tif: 0, client_order_id: 'bot_1_abcdef', ...want })
  })
})

describe('bot event recorder', () => {
  it('writes each event\'s line and status into the store', () => {
    const store = useBotsStore()
    const events: [BotEventBody, string, string?][] = [
      [{ type: 'BOT_TIMEOUT', hook: 'onTick', timeoutMs: 5000, timestamp: 1 }, '[Safety] Hook "onTick" timed out after 5000ms'],
      [{ type: 'BOT_KILLED', reason: 'timeout', timestamp: 1 }, '[Safety] Bot killed: timeout', 'killed'],
      [{ type: 'BOT_RESTART_SCHEDULED', attemptNumber: 2, delayMs: 2000, timestamp: 1 }, '[Safety] Restart #2 scheduled in 2000ms'],
      [{ type: 'BOT_RESTARTED', attemptNumber: 2, timestamp: 1 }, '[Safety] Bot restarted (attempt #2)'],
      [{ type: 'BOT_RATE_LIMITED', category: 'log', droppedCount: 4, timestamp: 1 }, '[Safety] Rate limited: log (4 dropped)'],
      [{ type: 'BOT_DROPPED_EVENTS', hook: 'onCandleClose', count: 3, timestamp: 1 }, '[Safety] Dropped 3 queued "onCandleClose" events'],
      [{ type: 'BOT_TRADE_GUARD', rule: 'maxOrdersPerMinute', detail: 'd', timestamp: 1 }, '[Safety] Trade guard: maxOrdersPerMinute — d'],
      [{ type: 'BOT_WEBREQUEST_BLOCKED', url: 'https://evil.com/', timestamp: 1 }, '[Security] WebRequest blocked: https://evil.com/'],
      [{ type: 'BOT_KILL_SWITCH_ACTIVATED', reason: 'r', timestamp: 1 }, '[Safety] Kill switch activated: r'],
      [{ type: 'BOT_COMPILED', success: false, errors: ['bad (line 7)'] }, '[Compile] bad (line 7)', 'error'],
      [{ type: 'BOT_STARTED' }, '[System] Bot worker started', 'running'],
    ]
    for (const [body, line, status] of events) {
      recordBotEvent(store, { ...body, botId: 'b' } as BotEvent)
      expect(store.getBotLogs('b').at(-1)?.message).toBe(line)
      if (status) expect(store.getBotStatus('b')).toBe(status)
    }
    expect(store.isKillSwitchActive('b')).toBe(true)
    const before = store.getBotLogs('b').length
    recordBotEvent(store, { type: 'BOT_LOG', level: 'info', message: 'x', timestamp: 1 } as unknown as BotEvent)
    botEventBus.emit(BOT_EVENT, { type: 'BOT_CHART_COMMAND', botId: 'b', action: 'clearAll', params: {}, timestamp: 1 })
    expect(store.getBotLogs('b')).toHaveLength(before)
  })
})

describe('the chart relay', () => {
  it('hands a bound bot\'s chart command once, by the workspace that shows its chart', () => {
    const store = useBotsStore()
    const seen: unknown[] = []
    const onCommand = (p: unknown) => seen.push(p)
    bus.on('chart:bot-command', onCommand)
    // Two workspaces in one window: charts 0 to 3 and 100.
    const first = useBotChartRelay((id) => id >= 0 && id < 4)
    const second = useBotChartRelay((id) => id === 100)
    const command = (botId: string) =>
      botEventBus.emit(BOT_EVENT, { type: 'BOT_CHART_COMMAND', botId, action: 'addMarker', params: { time: 1 }, timestamp: 1 } as BotEvent)
    try {
      store.bindBotToChart('a', 100)
      command('a')
      expect(seen).toEqual([{ chartId: 100, botId: 'a', action: 'addMarker', params: { time: 1 } }])
      // Unbound, or bound to a chart no workspace shows: nobody draws it.
      seen.length = 0
      command('b')
      store.bindBotToChart('c', 7)
      command('c')
      expect(seen).toEqual([])
    } finally {
      first()
      second()
      bus.off('chart:bot-command', onCommand)
    }
  })
})
