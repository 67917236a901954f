import { describe, expect, it } from 'vitest'
import { creationRecord, creationValid, replayDefaults, backtestDefaults } from '@/simulator/sessions'
import { ChartFeed, entryErrors, orderBody } from '@/simulator/views'
import { openPnl, pageRows, visibleSessions } from '@/simulator/lists'
import type { SimulatorEvent } from '@/simulator/events'
import type { SimulatorSession } from '@/simulator/sessions'

const NOW = Date.UTC(2025, 2, 7, 12, 0)

describe('creation records', () => {
  it('an untouched replay dialog sends its decimals as texts; a typed balance goes as a number', () => {
    const form = replayDefaults(NOW)
    const body = creationRecord('replay', form)
    expect(body.mode).toBe('replay')
    expect(body.settings).toEqual({
      initial_balance: '10000', leverage: 100,
      fill_config: { spread: '2.0', slippage: '0.5', latency_ms: 100 },
      risk_rules: { margin_call: '100', stop_out: '50' },
      hedging_mode: 'netting', commission_config: { type: 'fixed', value: '0' }, swap_config: { enabled: false },
    })
    expect(new Date(body.to_time).getTime() - new Date(body.from_time).getTime()).toBe(7 * 86_400_000)
    expect(body.from_time).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/)
    form.initial_balance = 20000
    expect(creationRecord('replay', form).settings.initial_balance).toBe(20000)
  })

  it.each([
    ['an emptied date', { from_time: '' }],
    ['no symbol', { symbol_id: 0 }],
    ['no timeframe', { timeframe: null }],
    ['a zero balance', { initial_balance: '0' }],
    ['a balance that is no number', { initial_balance: 'abc' }],
    ['no leverage', { leverage: '' }],
  ])('%s makes either form invalid', (_name, patch) => {
    for (const form of [replayDefaults(NOW), backtestDefaults(NOW)]) {
      expect(creationValid(form)).toBe(true)
      expect(creationValid({ ...form, ...patch } as typeof form)).toBe(false)
    }
  })
})

describe('order body', () => {
  it('leaves out a zero stop loss and sends the fields as typed', () => {
    expect(orderBody('buy', { type: 'market', volume: '0.1', sl: '0.00000', tp: '1.10500' })).toEqual({ type: 'market', side: 'buy', volume: '0.1', tp: '1.10500' })
    expect(orderBody('sell', { type: 'market', volume: '0.01', sl: '', tp: '0' })).toEqual({ type: 'market', side: 'sell', volume: '0.01' })
  })

  it('sends the entry price of a limit or stop only', () => {
    expect(orderBody('buy', { type: 'limit', volume: '0.1', sl: '', tp: '', price: '1.09500' })).toEqual({ type: 'limit', side: 'buy', volume: '0.1', price: '1.09500' })
    expect(orderBody('buy', { type: 'market', volume: '0.1', sl: '', tp: '', price: '1.09500' })).not.toHaveProperty('price')
  })

  // Bid 1.10000, ask 1.10020.
  it.each([
    ['market', '', '', ''],
    ['limit', '', '', ''],
    ['limit', '1.09900', '', 'Limit SELL debe estar por encima del Bid (1.10000)'],
    ['limit', '1.10010', '', ''],
    ['limit', '1.10100', 'Limit BUY debe estar por debajo del Ask (1.10020)', ''],
    ['stop', '1.10100', '', 'Stop SELL debe estar por debajo del Bid (1.10000)'],
    ['stop', '1.09900', 'Stop BUY debe estar por encima del Ask (1.10020)', ''],
    ['stop', '1.10010', 'Stop BUY debe estar por encima del Ask (1.10020)', 'Stop SELL debe estar por debajo del Bid (1.10000)'],
    ['stop', 'abc', 'Precio inválido', 'Precio inválido'],
  ] as const)('a %s at "%s" refuses a buy with "%s" and a sell with "%s"', (type, price, buy, sell) => {
    expect(entryErrors(type, price, 1.1, 1.1002)).toEqual({ buy, sell })
  })
})

describe('session lists', () => {
  const session = (id: string, status: string, symbol_id = 1) => ({ id, status, symbol_id, mode: 'replay' }) as SimulatorSession
  const symbols = [{ id: 1, code: 'EURUSD' }, { id: 2, code: 'GBPUSD' }]

  it('filters by status, then by id or symbol text with case ignored', () => {
    const list = [session('aaa1', 'running'), session('bbb2', 'running', 2), session('ccc3', 'paused'), session('ddd4', 'running', 9)]
    expect(visibleSessions(list, 'running', 'eur', symbols).map((s) => s.id)).toEqual(['aaa1'])
    expect(visibleSessions(list, 'all', 'id: 9', symbols).map((s) => s.id)).toEqual(['ddd4'])
    expect(visibleSessions(list, 'all', 'CCC', symbols).map((s) => s.id)).toEqual(['ccc3'])
    expect(visibleSessions(list, 'finished', '', symbols)).toEqual([])
  })

  it('pages 25 rows by ten: the third page holds the last five', () => {
    const rows = Array.from({ length: 25 }, (_, i) => i)
    expect(pageRows(rows, 3)).toEqual([20, 21, 22, 23, 24])
  })

  it('an open position without its own P&L is valued at the closing side times the contract size', () => {
    const tick = { bid: 1.1005, ask: 1.1007 }
    expect(openPnl({ side: 'buy', volume: 0.1, open_price: 1.1 }, tick).toFixed(2)).toBe('5.00')
    // A sell closes at the ask.
    expect(openPnl({ side: 'sell', volume: 0.1, open_price: 1.1 }, tick).toFixed(2)).toBe('-7.00')
    // Gold: 100 ounces a lot.
    expect(openPnl({ side: 'buy', volume: 1, open_price: 2000 }, { bid: 2001, ask: 2001.5 }, 100)).toBe(100)
    expect(openPnl({ side: 'buy', volume: 1, open_price: 1.1, unrealized_pnl: '-3.5' }, tick)).toBe(-3.5)
    expect(openPnl({ side: 'buy', volume: 1, open_price: 1.1 }, null)).toBe(0)
  })
})

describe('session chart feed', () => {
  const ev = (event_type: string, time: number, data: Record<string, unknown>): SimulatorEvent => ({
    event_type, session_id: 's', time_sim: new Date(time).toISOString(), timestamp: time, data,
  })
  const M5 = 300_000

  it('puts ticks and the close of their bar on one candle at the bar start', () => {
    const f = new ChartFeed('M5')
    expect(f.push(ev('tick', NOW + 10_000, { bid: 1.1 }))).toBe('forming')
    f.push(ev('tick', NOW + 200_000, { BID: 1.2, bid: 9 }))  // the upper-case name wins
    f.push(ev('tick', NOW + M5 - 1, { bid: 1.05 }))
    expect(f.forming).toMatchObject({ ts: NOW, o: 1.1, h: 1.2, l: 1.05, c: 1.05 })
    f.push(ev('bar.close', NOW, { open: 1.1, high: 1.2, low: 1.05, close: 1.05, volume: 3 }))
    f.push(ev('bar.close', NOW, { open: 1.1, high: 1.2, low: 1.05, close: 1.06, volume: 3 }))
    expect(f.candles).toEqual([{ ts: NOW, o: 1.1, h: 1.2, l: 1.05, c: 1.06, v: 3, ver: 1 }])
    expect(f.forming).toBeNull()
    // A late tick of a closed bar changes nothing; the next bar's tick starts a new candle.
    f.push(ev('tick', NOW - 1, { bid: 2 }))
    expect(f.forming).toBeNull()
    f.push(ev('tick', NOW + M5 + 5, { bid: 1.07 }))
    expect(f.forming?.ts).toBe(NOW + M5)
  })
})
