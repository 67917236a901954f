import { describe, expect, it } from 'vitest'
import {
  OrderType, buildOneClickRequest, clearPricesForType, initialTicketForm, newClientOrderId, oneClickPlaceholders, sideLabels, ticketPlaceholders,
  type OneClickInput,
} from '@/trading/orders/orderCodes'

describe('order entry values', () => {
  it('labels the side buttons by type and style', () => {
    expect(sideLabels(OrderType.Market, 'ticket')).toEqual({ buy: 'BUY', sell: 'SELL' })
    expect(sideLabels(OrderType.Limit, 'ticket').buy).toBe('BUY LIMIT')
    expect(sideLabels(OrderType.StopLimit, 'ticket').sell).toBe('SELL STOP LIMIT')
    expect(sideLabels(OrderType.Limit, 'oneClick').buy).toBe('BUY LMT')
    expect(sideLabels(OrderType.StopLimit, 'oneClick').sell).toBe('SELL S/L')
  })

  it('clears only the prices the new type lacks', () => {
    const form = { limit_price: 1.1 as number | null, stop_price: 1.2 as number | null }
    clearPricesForType(form, OrderType.Limit, null)
    expect(form).toEqual({ limit_price: 1.1, stop_price: null })
    const both = { limit_price: 1.1 as number | null, stop_price: 1.2 as number | null }
    clearPricesForType(both, OrderType.Market, null)
    expect(both).toEqual({ limit_price: null, stop_price: null })
  })

  it('makes client order ids that differ in their random part within one millisecond', () => {
    const a = newClientOrderId(1700000000000, 0.123456789)
    const b = newClientOrderId(1700000000000, 0.987654321)
    expect(a).toMatch(/^order-1700000000000-[0-9a-z]{1,9}$/)
    expect(a).not.toBe(b)
  })

  it('computes placeholders from the prices', () => {
    expect(ticketPlaceholders(1.1)).toEqual({ limit: '1.10000', stop: '1.10000', stopLoss: '1.09780', takeProfit: '1.10220' })
    expect(ticketPlaceholders(null).stopLoss).toBe('0.00')
    expect(oneClickPlaceholders(1.1, 0)).toEqual({ stopLoss: '1.09780', takeProfit: '0.00000' })
  })

  it('starts the ticket with the remembered volume as text and symbol 2 by default', () => {
    const form = initialTicketForm(9, 0.01, null)
    expect(form.qty).toBe('0.01')
    expect(form.symbol_id).toBe(2)
    expect(form.type).toBe(OrderType.Market)
  })

  const base: OneClickInput = { accountId: 5, symbolId: 1, side: 'sell', orderType: OrderType.Market, volume: '0.1', limitPrice: '', stopPrice: '', stopLoss: 1.1, takeProfit: 0 }
  const oneClick: [string, Partial<OneClickInput>, Record<string, unknown>][] = [
    ['market sell with a stop loss', {}, { side: 1, type: 0, qty: '0.1', stop_loss: '1.1', take_profit: null, comment: '1-Click SELL', limit_price: null, stop_price: null }],
    ['limit buy with its price', { side: 'buy', orderType: OrderType.Limit, limitPrice: '1.09', stopLoss: 0 }, { side: 0, type: 1, limit_price: '1.09', stop_price: null, stop_loss: null, comment: '1-Click BUY' }],
    ['stop limit with an empty limit field', { orderType: OrderType.StopLimit, stopPrice: '1.2' }, { limit_price: null, stop_price: '1.2' }],
    ['market ignores leftover price fields', { limitPrice: '1.3', stopPrice: '1.4' }, { limit_price: null, stop_price: null }],
  ]
  it.each(oneClick)('one-click request: %s', (_, change, want) => {
    const req = buildOneClickRequest({ ...base, ...change })
    expect(req).toMatchObject({ account_id: 5, symbol_id: 1, tif: 0, ...want })
  })
})
