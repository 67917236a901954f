import { describe, expect, it } from 'vitest'
import {
  changeText,
  announceSlTp,
  applyOrderModified,
  closeAllOutcome,
  shownSlTp,
  entryPriceError,
  fieldStep,
  modifyBody,
  numberText,
  orderSideLabel,
  orderTypeLabel,
  pendingOrderRow,
  createPositionRows,
  positionRows,
  priceText,
  readModifyValues,
  valuesDiffer,
  type PositionRecord,
} from '@/trading/positions'

describe('order display rules', () => {
  it.each([
    [0, 'Market'], ['market', 'Market'], [1, 'Limit'], ['LIMIT', 'Limit'], [2, 'Stop'], ['stop', 'Stop'],
    [3, 'Stop Limit'], ['Stop_Limit', 'Stop Limit'], [9, 'Unknown'], ['trailing', 'Unknown'],
  ])('type %s reads %s', (type, label) => expect(orderTypeLabel(type)).toBe(label))

  it.each([[0, 'BUY'], [1, 'SELL'], ['buy', 'BUY'], ['sell', 'SELL'], [5, 'SELL'], ['0', 'BUY']])(
    'side %s reads %s', (side, label) => expect(orderSideLabel(side)).toBe(label))

  it.each([
    [0.000012, '0.000012'], ['0.000012', '0.000012'], [1.1, '1.10000'], ['1.10005', '1.10005'],
    [0.5, '0.5'], [0, '0'], ['abc', '-'], [null, '-'], [2650.1, '2650.10000'],
  ])('number text of %s is %s', (v, text) => expect(numberText(v)).toBe(text))

  it.each([
    ['1.10005', 5, '1.10005'], [1.1, 5, '1.10000'], [2650.1234, 2, '2,650.12'], [150.123, 3, '150.123'],
    ['1.10005', undefined, '1.10005'], [null, 5, '-'], ['', 2, '-'],
  ])('price %s with %s digits is %s', (v, d, text) => expect(priceText(v, d)).toBe(text))

  it.each([
    [0.00012, 0.01, '+0.00012 (+0.01%) '], [-0.0002, -0.02, '-0.00020 (-0.02%) '], [0, 0, '0.00000 (0.00%) '], [null, 1, ''],
  ])('change %s / %s', (c, p, text) => expect(changeText(c, p)).toBe(text))

  it('makes a pending-order row: number texts, none for empty or 0, status default, ISO or epoch times', () => {
    const row = pendingOrderRow({
      id: 41, symbol_code: 'EURUSD', created_at: '2026-03-04T05:06:07', type: 'limit', side: 0, qty: '0.10',
      limit_price: '1.0995', stop_price: null, stop_loss: '0', take_profit: 1.2,
    })
    expect(row).toMatchObject({
      id: 41, symbol: 'EURUSD', ticket: '41', time: '2026-03-04 05:06:07', type: 'Limit', side: 'BUY', volume: '0.1',
      limit_price: '1.09950', stop_price: null, stop_loss: null, take_profit: '1.20000', status: 'Pending',
    })
    const byMs = pendingOrderRow({ id: 1, symbol: 'XAUUSD', created_at: String(new Date(2026, 0, 2, 3, 4, 5).getTime()), type: 2, side: 'sell', qty: 1, status_name: 'Accepted' })
    expect(byMs).toMatchObject({ symbol: 'XAUUSD', time: '2026-01-02 03:04:05', type: 'Stop', side: 'SELL', status: 'Accepted', volume: '1.00000' })
  })

  it('orders position rows newest first, those without an opening time last', () => {
    const p = (id: number, opened_at?: string): PositionRecord => ({ id, symbol_code: 'EURUSD', side: id % 2, qty: 1, avg_price: 1, opened_at })
    const rows = positionRows([p(1, '2026-01-01T10:00:00Z'), p(2), p(3, '2026-01-02T10:00:00Z'), p(4, '2026-01-01T12:00:00Z')])
    expect(rows.map((r) => r.ticket)).toEqual([3, 4, 1, 2])
    expect(rows[0]).toMatchObject({ type: 'sell', profit: 0, profit_percent: 0, status: 'open' })
  })

  it('keeps the rows of unchanged records and orders changed lists as positionRows does', () => {
    const p = (id: number, opened_at?: string, pnl = 0): PositionRecord => ({ id, symbol_code: 'EURUSD', side: 0, qty: 1, avg_price: 1, opened_at, unrealized_pnl: pnl })
    const rowsOf = createPositionRows()
    const a = p(1, '2026-01-01T10:00:00Z')
    const b = p(2, '2026-01-02T10:00:00Z')
    const c = p(3)
    const first = rowsOf([a, b, c])
    expect(first.map((r) => r.ticket)).toEqual([2, 1, 3])

    // A snapshot replaces one record: only its row is new, the order holds.
    const b2 = { ...b, unrealized_pnl: 5 }
    const second = rowsOf([a, b2, c])
    expect(second.map((r) => r.ticket)).toEqual([2, 1, 3])
    expect(second[1]).toBe(first[1])
    expect(second[2]).toBe(first[2])
    expect(second[0]).not.toBe(first[0])
    expect(second[0]).toEqual(positionRows([b2])[0])

    const steps: PositionRecord[][] = [
      [a, b2, c, p(4, '2026-01-03T10:00:00Z')],
      [a, c, p(4, '2026-01-03T10:00:00Z')],
      [{ ...a, opened_at: '2026-01-04T10:00:00Z' }, c],
      [c, { ...a, opened_at: '2026-01-04T10:00:00Z' }],
      [p(5), p(6), c],
      [],
    ]
    for (const list of steps) expect(rowsOf(list)).toEqual(positionRows(list))
  })
})

describe('modify dialog rules', () => {
  it('reads prices as numbers: commas dropped, empty or unreadable is none', () => {
    expect(readModifyValues({ limit_price: '1,234.5', stop_price: '', stop_loss: 'x', take_profit: 1.2 })).toEqual({
      limit_price: 1234.5, stop_price: null, stop_loss: null, take_profit: 1.2,
    })
  })

  it.each([[null, 1], [0.5, 0.00001], [1.1, 0.01], [99.99, 0.01], [100, 0.1], [999, 0.1], [1000, 1], [2650, 1]])(
    'step of %s is %s', (v, step) => expect(fieldStep(v)).toBe(step))

  const ask = 1.1005
  const bid = 1.0995
  it.each([
    ['limit', 0, 1.1005, 'Limit BUY debe estar por debajo del Ask (1.10050)'],
    ['limit', 0, 1.1004, ''],
    ['limit', 1, 1.0995, 'Limit SELL debe estar por encima del Bid (1.09950)'],
    ['limit', 1, 1.0996, ''],
    ['stop', 0, 1.1005, 'Stop BUY debe estar por encima del Ask (1.10050)'],
    ['stop', 0, 1.1006, ''],
    ['stop', 1, 1.0995, 'Stop SELL debe estar por debajo del Bid (1.09950)'],
    ['stop', 1, 1.0994, ''],
    ['limit', 0, 0, 'Precio inválido'],
    ['stop', 1, -1, 'Precio inválido'],
    ['limit', 0, null, ''],
  ] as const)('%s side %s at %s', (kind, side, value, msg) => {
    expect(entryPriceError(kind, side, value, ask, bid)).toBe(msg)
  })

  it('does not judge a side before its live price exists', () => {
    expect(entryPriceError('limit', 0, 1.2, 0, 0)).toBe('')
    expect(entryPriceError('stop', 'sell', 1.2, 0, 0)).toBe('')
    expect(entryPriceError('limit', 0, 0, 0, 0)).toBe('Precio inválido')
  })

  it('compares the four values and sends only those set, with 5 decimals', () => {
    const a = { limit_price: 1.1, stop_price: null, stop_loss: null, take_profit: 1.2 }
    expect(valuesDiffer(a, { ...a })).toBe(false)
    expect(valuesDiffer(a, { ...a, stop_loss: 1.05 })).toBe(true)
    expect(modifyBody({ ...a, stop_loss: 0 })).toEqual({ limit_price: '1.10000', take_profit: '1.20000' })
  })
})

describe('positions widget rules', () => {
  it.each([
    [{ total: 0, total_failed: 0 }, 'positive', 'info', 'No hay ganadoras para cerrar'],
    [{ total: 3, total_failed: 1 }, 'positive', 'warn', 'Se cerraron 3 ganadoras, 1 fallaron'],
    [{ total: 2, total_failed: 0 }, undefined, 'success', 'Cerrando 2 todas las posiciones…'],
    [{ total: 0, total_failed: 2 }, 'negative', 'warn', 'Se cerraron 0 perdedoras, 2 fallaron'],
  ] as const)('close-all %j (%s)', (result, pnl, level, message) => {
    expect(closeAllOutcome(result, pnl)).toEqual({ level, message })
  })
})

describe('bus events on the grids', () => {
  const orders = [{ id: 1, limit_price: '1.1', stop_loss: '1.0', version: 1 }, { id: 2, limit_price: '1.2', version: 1 }]

  it('"order:modified" gives the order each value sent and leaves the others', () => {
    const next = applyOrderModified(orders, { orderId: 1, limitPrice: '1.15', takeProfit: '1.3', version: 2 })!
    expect(next).not.toBe(orders)
    expect(next).toEqual([{ id: 1, limit_price: '1.15', stop_loss: '1.0', take_profit: '1.3', version: 2 }, orders[1]])
  })

  it('"order:modified" for an order not in the list changes nothing', () => {
    expect(applyOrderModified(orders, { orderId: 9, limitPrice: '2' })).toBeNull()
  })

  it('"position:sl-tp-updated" shows the values sent, keeps those left out, and yields to a newer record', () => {
    const record = { id: 5 }
    const row = { ticket: 5, sl: '1.0', tp: '1.2', original: record }
    const first = announceSlTp(undefined, record, { stopLoss: '0.9' })
    expect(shownSlTp(row, first)).toMatchObject({ sl: '0.9', tp: '1.2' })
    const second = announceSlTp(first, record, { takeProfit: '1.3' })
    expect(shownSlTp(row, second)).toMatchObject({ sl: '0.9', tp: '1.3' })
    const fresh = { ...row, original: { id: 5 } }
    expect(shownSlTp(fresh, second)).toBe(fresh)
  })
})
