import { describe, expect, it } from 'vitest'
import {
  AlertCondition, AlertTriggerMode, alertBody, autoMessage, defaultAlertForm, expiryInstant, formatTarget,
  isAlertFormValid, localDateOf, relativeEventTime, targetStep,
} from '@/trading/alerts'
import { formFromAlert, formFromPrefill, roundTo4 } from '@/trading/alerts/alertForm'
import type { PriceAlert } from '@/trading/alerts'

describe('alert form rules', () => {
  it('reads the automatic message from code, price, condition and target', () => {
    expect(autoMessage('EURUSD', 1.23456, AlertCondition.CROSS_UP, roundTo4(1.23456))).toBe('EURUSD (1.23456) cruza arriba de 1.2346')
    expect(autoMessage(undefined, undefined, AlertCondition.CROSS, null)).toBe('SYMBOL (—) cruza —')
    expect(autoMessage('XAUUSD', 2000, AlertCondition.CROSS_DOWN, 1990.5)).toBe('XAUUSD (2000.00000) cruza abajo de 1990.5')
  })

  it.each([
    [1.23456, 0, 0.01],
    [0.5, 0, 0.00001],
    [250, 0, 0.1],
    [5000, 0, 1],
    [undefined, 150, 0.1],
    [undefined, null, 0.00001],
  ])('price %s, target %s: step %s', (price, target, step) => {
    expect(targetStep(price, target)).toBe(step)
  })

  it.each([
    [{}, false],
    [{ symbol_id: 3 }, false],
    [{ symbol_id: 3, target_price: null }, false],
    [{ symbol_id: 3, target_price: 1.1 }, true],
    [{ symbol_id: 0, target_price: 1.1 }, false],
  ])('form %j is valid: %s', (patch, valid) => {
    expect(isAlertFormValid({ ...defaultAlertForm(), ...patch })).toBe(valid)
  })

  it('builds the body: the automatic message when none is typed, name and expiry only when set', () => {
    const form = { ...defaultAlertForm(), symbol_id: 3, target_price: 1.1 }
    expect(alertBody(form, 'AUTO')).toEqual({
      symbol_id: 3, condition: AlertCondition.CROSS_UP, target_price: '1.1', trigger_mode: AlertTriggerMode.ONCE,
      notify_app: true, notify_push: false, notify_email: false, message: 'AUTO',
    })
    const full = alertBody({ ...form, name: 'Break', message: 'Mine', expires_at: { year: 2026, month: 3, day: 15 } }, 'AUTO')
    expect(full).toMatchObject({ name: 'Break', message: 'Mine' })
    const end = new Date(full.expires_at!)
    expect([end.getFullYear(), end.getMonth() + 1, end.getDate(), end.getHours(), end.getMinutes()]).toEqual([2026, 3, 15, 23, 59])
  })

  it('an expiry of today lies ahead of now, and a stored expiry shows its local day again', () => {
    const now = new Date()
    const today = { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() }
    expect(new Date(expiryInstant(today)).getTime()).toBeGreaterThan(now.getTime())
    expect(localDateOf(expiryInstant({ year: 2026, month: 3, day: 15 }))).toEqual({ year: 2026, month: 3, day: 15 })
    expect(localDateOf(null)).toBeNull()
  })

  it('fills from an alert being edited and from a chart prefill', () => {
    const alert = {
      id: 9, symbol_id: 4, condition: AlertCondition.CROSS_DOWN, target_price: '1.08500', message: 'Stored', name: null,
      trigger_mode: AlertTriggerMode.EVERY_CROSS, notify_app: false, notify_push: true, notify_email: false,
      expires_at: null, status: 0, trigger_count: 0,
    } as PriceAlert
    expect(formFromAlert(alert)).toEqual({
      name: '', symbol_id: 4, condition: AlertCondition.CROSS_DOWN, target_price: 1.085, message: 'Stored',
      trigger_mode: AlertTriggerMode.EVERY_CROSS, notify_app: false, notify_push: true, notify_email: false, expires_at: null,
    })
    expect(formFromPrefill({ symbolId: 2, price: '1.1', condition: AlertCondition.CROSS })).toMatchObject({ symbol_id: 2, target_price: 1.1, condition: AlertCondition.CROSS })
    expect(formFromPrefill({ price: 'x' }).target_price).toBe(0)
  })
})

describe('alert display', () => {
  const now = Date.parse('2026-12-15T12:00:00Z')
  it.each([
    [30_000, 'Just now'],
    [5 * 60_000, '5m ago'],
    [3 * 3_600_000, '3h ago'],
  ])('an event %s ms old reads %s', (age, text) => {
    expect(relativeEventTime(new Date(now - age).toISOString(), now)).toBe(text)
  })

  it('shows targets with 2 to 10 decimals, and a text that is no number as sent', () => {
    expect(formatTarget('1.5')).toBe((1.5).toLocaleString(undefined, { minimumFractionDigits: 2 }))
    expect(formatTarget('1.123456789012')).toBe((1.123456789012).toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 10 }))
    expect(formatTarget('n/a')).toBe('n/a')
  })
})
