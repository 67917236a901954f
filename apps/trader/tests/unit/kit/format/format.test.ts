import { describe, expect, it, vi } from 'vitest'
import {
  formatCurrency, formatCurrencyWithSymbol, formatPercentage, formatNumber, formatCompactNumber, parseCurrency,
  durationToHuman, dateToIso, msToDate, daysUntilDate, formatDate, formatTime, formatDateTime, dateToHuman,
} from '@/kit/format'

describe('number formatters', () => {
  const cases: [string, string, string][] = [
    ['formatCurrency abc 4', formatCurrency('abc', 4), '0.00'],
    ['formatCurrency 0 4', formatCurrency(0, 4), '0.0000'],
    ['formatCurrency grouped', formatCurrency(1234567.891), '1,234,567.89'],
    ['formatCurrency text', formatCurrency('1.5', 3), '1.500'],
    ['formatCurrency null', formatCurrency(null), '0.00'],
    ['formatPercentage', formatPercentage(0.1234, 2, 'en-US'), '12.34%'],
    ['formatPercentage missing', formatPercentage(undefined), '0%'],
    ['formatNumber', formatNumber(1234.5, 1, 'en-US'), '1,234.5'],
    ['formatNumber bad', formatNumber('x'), '0'],
    ['formatCompactNumber bad', formatCompactNumber(NaN), '0'],
    ['formatCompactNumber en', formatCompactNumber(1500, 'en-US'), '1.5K'],
    ['formatCompactNumber es-ES', formatCompactNumber(1500), '1,5\u00a0mil'],
    ['formatCurrency decimals out of range', formatCurrency(1.5, 25), '1.50000000000000000000'],
    ['formatCurrency negative decimals', formatCurrency(1.5, -1), '2'],
    ['formatNumber unknown locale', formatNumber(1234, 0, 'not a locale!'), '1,234'],
  ]
  it.each(cases)('%s', (_, got, want) => expect(got).toBe(want))

  it('formats currency with the locale symbol, zero for bad input', () => {
    expect(formatCurrencyWithSymbol(1234.5, 'USD', 'en-US')).toBe('$1,234.50')
    expect(formatCurrencyWithSymbol('nope', 'USD', 'en-US')).toBe('$0.00')
    expect(formatCurrencyWithSymbol(2, 'not-a-code', 'en-US')).toBe('2')
  })

  const parse: [string, number][] = [
    ['1,234.56', 1234.56],
    ['1.234,56', 1234.56],
    ['$ 1.234.567,89', 1234567.89],
    ['-2,500.10 USD', -2500.1],
    ['1,234', 1234],
    ['0,25', 0.25],
    ['12.5', 12.5],
    ['abc', 0],
    ['', 0],
  ]
  it.each(parse)('parseCurrency(%j) = %d', (text, want) => expect(parseCurrency(text)).toBeCloseTo(want, 10))

  it('reads back what the formatters write', () => {
    for (const n of [0, 1.5, 1234.56, -98765.43]) {
      expect(parseCurrency(formatCurrency(n))).toBeCloseTo(n, 10)
      expect(parseCurrency(formatCurrencyWithSymbol(n, 'USD', 'es-CO'))).toBeCloseTo(n, 10)
    }
  })
})

describe('date formatters', () => {
  const durations: [number | string, string][] = [
    [90061, '1d, 1h, 1min, 1sec'],
    [3000000, '1mes, 4d, 17h, 20min'],
    [2678400, '1mes, 1d'],
    ['61', '1min, 1sec'],
    [0, ''],
  ]
  it.each(durations)('durationToHuman(%j) = %j', (s, want) => expect(durationToHuman(s)).toBe(want))

  it('reads ISO and the fallback pattern', () => {
    expect(dateToIso('2024-03-05T10:20:30')).toBe('2024-03-05')
    expect(dateToIso('2024-03-05 10:20:30', 'dd/MM/yyyy HH:mm')).toBe('05/03/2024 10:20')
    expect(dateToIso('not a date')).toBe('Invalid Date')
    expect(dateToHuman('2024-03-05', false, 'en-US')).toBe('Mar 5, 2024')
  })

  it('writes local times and empty values', () => {
    const local = new Date(2024, 0, 2, 3, 4, 5).getTime()
    expect(msToDate(local)).toBe('2024-01-02 03:04:05')
    expect(msToDate(String(local))).toBe('2024-01-02 03:04:05')
    expect(formatDate('')).toBe('')
    expect(formatTime(null)).toBe('')
    expect(formatDate('garbage')).toBe('Invalid Date')
    expect(formatDateTime('garbage')).toBe('Invalid Date Invalid Date')
    expect(formatDateTime(new Date(2024, 0, 2, 3, 4), 'es-ES')).toBe('02/01/2024 03:04')
  })

  it('makes a formatter once per locale and options, and answers a refused locale in the fallback', () => {
    const made = { dates: 0, numbers: 0 }
    const { DateTimeFormat, NumberFormat } = Intl
    Intl.DateTimeFormat = class extends DateTimeFormat {
      constructor(...args: ConstructorParameters<typeof DateTimeFormat>) {
        super(...args)
        made.dates++
      }
    } as typeof DateTimeFormat
    Intl.NumberFormat = class extends NumberFormat {
      constructor(...args: ConstructorParameters<typeof NumberFormat>) {
        super(...args)
        made.numbers++
      }
    } as typeof NumberFormat
    try {
      const texts = Array.from({ length: 50 }, (_, i) => formatDateTime(new Date(2024, 0, 2, 3, i), 'en-GB'))
      expect(texts[49]).toBe('02/01/2024 03:49')
      for (let i = 0; i < 50; i++) formatCurrency(i / 7, 5)
      expect(made).toEqual({ dates: 2, numbers: 1 })
    } finally {
      Intl.DateTimeFormat = DateTimeFormat
      Intl.NumberFormat = NumberFormat
    }
    expect(formatDateTime(new Date(2024, 0, 2, 3, 4), 'not a locale!')).toBe('02/01/2024 03:04')
  })

  it('counts whole days until a date, rounded up', () => {
    vi.useFakeTimers({ now: new Date(2024, 0, 1, 12, 0, 0) })
    expect(daysUntilDate('2024-01-03T00:00:00')).toBe(2)
    expect(daysUntilDate('2023-12-30T12:00:00')).toBe(2)
    expect(daysUntilDate('03/01/2024', 'dd/MM/yyyy')).toBe(2)
    vi.useRealTimers()
  })
})
