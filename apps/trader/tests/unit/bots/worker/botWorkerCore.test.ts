import { describe, expect, it, vi } from 'vitest'
import { lockDownScope, REMOVED_GLOBALS, REMOVED_NAVIGATOR } from '@/bots/worker/sandbox'
import { botModule, workerCore } from '../support/inProcessWorker'

async function readyWorker(definition: string, scope = {}) {
  const w = workerCore(scope)
  await w.handle({ type: 'init', code: botModule(definition), botId: 'b1' })
  expect(w.posted).toEqual([{ type: 'ready' }])
  w.posted.length = 0
  return w
}

describe('bot worker: init', () => {
  it.each([
    ['a default export', botModule('{ name: "a" }')],
    ['exports itself', 'module.exports = defineBot({ name: "a" })'],
    ['exports assigned in place', 'exports.name = "a"'],
  ])('takes %s as the definition', async (_, code) => {
    const w = workerCore()
    await w.handle({ type: 'init', code, botId: 'b1' })
    expect(w.posted).toEqual([{ type: 'ready' }])
  })

  it.each([
    ['a number', 'module.exports = { default: 42 }'],
    ['a text', 'module.exports = "bot"'],
    ['nothing', 'module.exports = null'],
  ])('refuses %s', async (_, code) => {
    const w = workerCore()
    await w.handle({ type: 'init', code, botId: 'b1' })
    await w.handle({ type: 'run-hook', hookId: 'h1', hook: 'onInit' })
    expect(w.posted).toEqual([
      { type: 'error', error: 'Bot code did not export a valid BotDefinition' },
      { type: 'hook-error', hookId: 'h1', error: 'Bot not initialized' },
    ])
  })

  it('reports code that throws while evaluated, to the console and the host', async () => {
    const console = { error: vi.fn() }
    const w = workerCore({ console })
    await w.handle({ type: 'init', code: 'throw new Error("top level")', botId: 'b1' })
    expect(w.posted).toHaveLength(1)
    expect(w.posted[0]).toMatchObject({ type: 'error', error: expect.stringMatching(/^top level\n.*top level/s) })
    expect(console.error).toHaveBeenCalledWith('[BotWorker] Error:', expect.any(Error))
  })
})

describe('bot worker: hooks and stop', () => {
  it('runs each hook with the context and its payload, and answers hook-ok', async () => {
    const w = await readyWorker(`{
      onInit(ctx) { ctx.log.info('init') },
      onTick(ctx, tick) { ctx.log.info('tick', tick.bid) },
      async onCandleClose(ctx, candle) { await null; ctx.log.info('candle', candle.close) },
      onTimer(ctx) { ctx.log.debug('timer') },
    }`)
    await w.handle({ type: 'run-hook', hookId: 'h1', hook: 'onInit' })
    await w.handle({ type: 'run-hook', hookId: 'h2', hook: 'onTick', payload: { tick: { time: 1, bid: 1.1, ask: 1.2 } } })
    await w.handle({ type: 'run-hook', hookId: 'h3', hook: 'onCandleClose', payload: { candle: { close: 7 } } })
    await w.handle({ type: 'run-hook', hookId: 'h4', hook: 'onTimer' })
    await w.handle({ type: 'run-hook', hookId: 'h5', hook: 'onDispose' })
    await w.handle({ type: 'run-hook', hookId: 'h6', hook: 'onSomethingElse' })
    expect(w.posted).toEqual([
      { type: 'log', level: 'info', message: 'init' },
      { type: 'hook-ok', hookId: 'h1' },
      { type: 'log', level: 'info', message: 'tick 1.1' },
      { type: 'hook-ok', hookId: 'h2' },
      { type: 'log', level: 'info', message: 'candle 7' },
      { type: 'hook-ok', hookId: 'h3' },
      { type: 'log', level: 'debug', message: 'timer' },
      { type: 'hook-ok', hookId: 'h4' },
      { type: 'hook-ok', hookId: 'h5' },
      { type: 'hook-ok', hookId: 'h6' },
    ])
  })

  it.each([
    ['an error', 'throw new Error("boom")', /^boom\n.+/s],
    ['a rejected promise', 'return Promise.reject(new TypeError("late"))', /^late\n.*TypeError/s],
    ['a plain value', 'throw 42', /^42$/],
  ])('answers hook-error for %s', async (_, body, error) => {
    const w = await readyWorker(`{ onTimer() { ${body} } }`)
    await w.handle({ type: 'run-hook', hookId: 'h1', hook: 'onTimer' })
    expect(w.posted).toEqual([{ type: 'hook-error', hookId: 'h1', error: expect.stringMatching(error) }])
  })

  it('stops: onDispose runs, the definition goes, "stopped" follows; a throwing onDispose yields only "error"', async () => {
    const w = await readyWorker(`{ onDispose(ctx) { ctx.log.info('bye') } }`)
    await w.handle({ type: 'stop' })
    await w.handle({ type: 'run-hook', hookId: 'h1', hook: 'onInit' })
    expect(w.posted).toEqual([
      { type: 'log', level: 'info', message: 'bye' },
      { type: 'stopped' },
      { type: 'hook-error', hookId: 'h1', error: 'Bot not initialized' },
    ])

    const t = await readyWorker(`{ onDispose() { throw new Error('no') } }`, { console: { error() {} } })
    await t.handle({ type: 'stop' })
    expect(t.posted.map((m) => m.type)).toEqual(['error'])
  })

  it('ignores messages of unknown types and non-objects', async () => {
    const w = await readyWorker('{}')
    await w.handle({ type: 'nonsense' })
    await w.handle('init')
    await w.handle(null)
    expect(w.posted).toEqual([])
  })
})

describe('bot worker: context', () => {
  async function ctxOf() {
    const w = await readyWorker('{}')
    return { ...w, ctx: w.context }
  }

  it('numbers requests and settles them from the responses, with their defaults', async () => {
    const { ctx, posted, handle } = await ctxOf()
    const candles = ctx.market.getCandles('EURUSD', '1m', 50)
    const sent = ctx.order.send({ symbol: 'EURUSD', type: 'market', side: 'buy', volume: 0.1 })
    const cancelled = ctx.order.cancel('9')
    const positions = ctx.portfolio.getPositions()
    const balance = ctx.portfolio.getBalance()
    const equity = ctx.portfolio.getEquity()
    const ids = posted.map((m) => (m as { requestId: string }).requestId)
    expect(ids.map((id) => /^req_(\d+)_\d+$/.exec(id)![1])).toEqual(['1', '2', '3', '4', '5', '6'])
    expect(posted).toEqual([
      { type: 'market-request', requestId: ids[0], method: 'getCandles', args: ['EURUSD', '1m', 50] },
      { type: 'trade-request', requestId: ids[1], action: 'send', payload: { symbol: 'EURUSD', type: 'market', side: 'buy', volume: 0.1 } },
      { type: 'trade-request', requestId: ids[2], action: 'cancel', payload: { orderId: '9' } },
      { type: 'portfolio-request', requestId: ids[3], method: 'getPositions' },
      { type: 'portfolio-request', requestId: ids[4], method: 'getBalance' },
      { type: 'portfolio-request', requestId: ids[5], method: 'getEquity' },
    ])
    await handle({ type: 'market-response', requestId: ids[0], data: [] })
    await handle({ type: 'trade-response', requestId: ids[1], success: true, data: { orderId: '77' } })
    await handle({ type: 'trade-response', requestId: ids[2], success: true })
    await handle({ type: 'portfolio-response', requestId: ids[3] })
    await handle({ type: 'portfolio-response', requestId: ids[4] })
    await handle({ type: 'portfolio-response', requestId: ids[5], data: 1234.5 })
    expect(await Promise.all([candles, sent, cancelled, positions, balance, equity])).toEqual([[], { orderId: '77' }, undefined, [], 0, 1234.5])
  })

  it.each([
    ['trade-response', { success: false, error: 'Symbol not found: X' }, 'Symbol not found: X'],
    ['trade-response', { success: false }, 'Request failed'],
    ['trade-response', { success: false, error: '' }, 'Request failed'],
    ['market-response', { error: 'Rate limit: 20 candle requests/minute exceeded' }, 'Rate limit: 20 candle requests/minute exceeded'],
  ] as const)('rejects on a failed %s', async (type, answer, message) => {
    const { ctx, posted, handle } = await ctxOf()
    const call = type === 'trade-response' ? ctx.order.send({} as never) : ctx.market.getCandles('X', '1m', 1)
    const requestId = (posted[0] as { requestId: string }).requestId
    await handle({ type, requestId, ...answer })
    await expect(call).rejects.toThrow(new Error(message))
  })

  it('ignores a response for no pending request, and a second one for a settled request', async () => {
    const { ctx, posted, handle } = await ctxOf()
    const balance = ctx.portfolio.getBalance()
    const requestId = (posted[0] as { requestId: string }).requestId
    await handle({ type: 'portfolio-response', requestId: 'req_99_1', data: 5 })
    await handle({ type: 'portfolio-response', requestId, data: 6 })
    await handle({ type: 'portfolio-response', requestId, error: 'late' })
    expect(await balance).toBe(6)
  })

  it('answers market reads from what the host pushed, without messages', async () => {
    const { ctx, posted, handle } = await ctxOf()
    expect([ctx.market.getLastTick('EURUSD'), ctx.market.getSymbolInfo('EURUSD')]).toEqual([undefined, undefined])
    await handle({ type: 'market-data', symbol: 'EURUSD', tick: { time: 1, bid: 1.1, ask: 1.2 }, symbolInfo: { name: 'EUR/USD', digits: 5 } })
    await handle({ type: 'market-data', symbol: 'EURUSD', tick: { time: 2, bid: 1.3, ask: 1.4 } })
    expect(ctx.market.getLastTick('EURUSD')).toEqual({ time: 2, bid: 1.3, ask: 1.4 })
    expect(ctx.market.getSymbolInfo('EURUSD')).toEqual({ name: 'EUR/USD', digits: 5 })
    expect(posted).toEqual([])
  })

  it('keeps storage in the worker and tells the host of every change', async () => {
    const { ctx, posted } = await ctxOf()
    ctx.storage.set('n', { a: 1 })
    expect(ctx.storage.get('n')).toEqual({ a: 1 })
    ctx.storage.delete('n')
    expect(ctx.storage.get('n')).toBeUndefined()
    expect(posted).toEqual([
      { type: 'storage-set', key: 'n', value: { a: 1 } },
      { type: 'storage-delete', key: 'n' },
    ])
  })

  it('turns chart operations into commands, numbering lines without an id', async () => {
    const { ctx, posted } = await ctxOf()
    ctx.chart.addIndicator({ type: 'sma', period: 20 })
    ctx.chart.removeIndicator('sma')
    ctx.chart.drawLine({ price: 1.1, color: 'red' })
    ctx.chart.drawLine({ id: 'mine', price: 1.2 })
    ctx.chart.updateLine('mine', { price: 1.3 })
    ctx.chart.removeLine('mine')
    ctx.chart.addMarker({ time: 1, text: 'B' })
    ctx.chart.clearMarkers()
    ctx.chart.clearAll()
    expect(posted).toEqual([
      { type: 'chart-command', action: 'addIndicator', params: { type: 'sma', period: 20 } },
      { type: 'chart-command', action: 'removeIndicator', params: { type: 'sma' } },
      { type: 'chart-command', action: 'drawLine', params: { price: 1.1, color: 'red', id: expect.stringMatching(/^bot-line-1-\d+$/) } },
      { type: 'chart-command', action: 'drawLine', params: { id: 'mine', price: 1.2 } },
      { type: 'chart-command', action: 'updateLine', params: { id: 'mine', price: 1.3 } },
      { type: 'chart-command', action: 'removeLine', params: { id: 'mine' } },
      { type: 'chart-command', action: 'addMarker', params: { time: 1, text: 'B' } },
      { type: 'chart-command', action: 'clearMarkers', params: {} },
      { type: 'chart-command', action: 'clearAll', params: {} },
    ])
  })

  it('joins a log line from its message and extra values in plain text', async () => {
    const { ctx, posted } = await ctxOf()
    ctx.log.info('text', 3, true)
    ctx.log.warn('obj', { a: [1] }, null, undefined)
    ctx.log.error('alone')
    expect(posted).toEqual([
      { type: 'log', level: 'info', message: 'text 3 true' },
      { type: 'log', level: 'warn', message: 'obj {"a":[1]} null undefined' },
      { type: 'log', level: 'error', message: 'alone' },
    ])
  })
})

describe('bot worker sandbox', () => {
  it('removes every other way out, from the scope and its prototypes, for good', async () => {
    class Base {}
    for (const name of REMOVED_GLOBALS) Object.defineProperty(Base.prototype, name, { value: () => name, configurable: true, writable: true })
    // As a worker's navigator: the members are getters of its prototype.
    class Navigator {}
    for (const name of REMOVED_NAVIGATOR) Object.defineProperty(Navigator.prototype, name, { get: () => ({ name }), configurable: true })
    const navigator = Object.assign(new Navigator(), { userAgent: 'x' }) as unknown as Record<string, unknown>
    const scope = Object.assign(new Base(), { Worker: class {}, indexedDB: {}, keep: 1, navigator }) as unknown as Record<string, unknown>
    lockDownScope(scope)
    for (const [owner, names] of [[scope, REMOVED_GLOBALS], [navigator, REMOVED_NAVIGATOR]] as const) {
      for (const name of names) {
        expect(owner[name], name).toBeUndefined()
        expect(() => {
          owner[name] = 1
        }).toThrow(TypeError)
      }
    }
    expect(scope.keep).toBe(1)
    expect(navigator.userAgent).toBe('x')
  })
})
