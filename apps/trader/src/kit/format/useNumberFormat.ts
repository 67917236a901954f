// Number formatters of the application screens. Missing or unreadable values
// never throw: they format as zero.
import { pageLocale } from './locale'
import { numberFormat } from './formatters'

function toNumber(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null
  const n = typeof value === 'number' ? value : Number(String(value).trim())
  return Number.isFinite(n) ? n : null
}

const digits = (decimals: number) => Math.min(20, Math.max(0, Math.trunc(Number(decimals)) || 0))
const fixed = (decimals: number): Intl.NumberFormatOptions => ({ minimumFractionDigits: digits(decimals), maximumFractionDigits: digits(decimals) })

// A locale or currency code the platform does not know falls back to plain
// en-US digits instead of throwing.
const plainDigits = (options: Intl.NumberFormatOptions): [string, Intl.NumberFormatOptions] => {
  const { style: _style, currency: _currency, ...rest } = options
  return ['en-US', rest]
}

function format(n: number, locale: string, options: Intl.NumberFormatOptions): string {
  return numberFormat(locale, options, plainDigits).format(n)
}

export function formatCurrency(value: unknown, decimals = 2, locale = 'en-US'): string {
  const n = toNumber(value)
  if (n === null) return '0.00'
  return format(n, locale, fixed(decimals))
}

export function formatCurrencyWithSymbol(value: unknown, currency = 'USD', locale = 'es-CO'): string {
  return format(toNumber(value) ?? 0, locale, { style: 'currency', currency })
}

export function formatPercentage(value: unknown, decimals = 2, locale = pageLocale()): string {
  const n = toNumber(value)
  if (n === null) return '0%'
  return format(n * 100, locale, fixed(decimals)) + '%'
}

export function formatNumber(value: unknown, decimals = 0, locale = pageLocale()): string {
  const n = toNumber(value)
  if (n === null) return '0'
  return format(n, locale, fixed(decimals))
}

export function formatCompactNumber(value: unknown, locale = 'es-ES'): string {
  const n = toNumber(value)
  if (n === null) return '0'
  return format(n, locale, { notation: 'compact', compactDisplay: 'short' })
}

/**
 * Reads an amount back from text. Both "1,234.56" and "1.234,56" are read as
 * 1234.56: with both marks present the last one is the decimal mark.
 */
export function parseCurrency(text: unknown): number {
  let s = String(text ?? '').replace(/[^0-9.,-]/g, '')
  const negative = s.includes('-')
  s = s.replace(/-/g, '')
  const lastDot = s.lastIndexOf('.')
  const lastComma = s.lastIndexOf(',')
  let decimalMark: '.' | ',' | null = null
  if (lastDot >= 0 && lastComma >= 0) {
    decimalMark = lastDot > lastComma ? '.' : ','
  } else if (lastDot >= 0 || lastComma >= 0) {
    const mark = lastDot >= 0 ? '.' : ','
    const count = s.split(mark).length - 1
    const tail = s.length - s.lastIndexOf(mark) - 1
    // Repeated marks group ("1.234.567"); so does one comma before exactly
    // three digits ("1,234"). Otherwise a lone mark is the decimal mark.
    if (count === 1 && !(mark === ',' && tail === 3)) decimalMark = mark
  }
  let normalised = s
  if (decimalMark) {
    const i = s.lastIndexOf(decimalMark)
    normalised = s.slice(0, i).replace(/[.,]/g, '') + '.' + s.slice(i + 1).replace(/[.,]/g, '')
  } else {
    normalised = s.replace(/[.,]/g, '')
  }
  const n = Number.parseFloat(normalised)
  if (!Number.isFinite(n)) return 0
  return negative ? -n : n
}

export function useNumberFormat() {
  return { formatCurrency, formatCurrencyWithSymbol, formatPercentage, formatNumber, formatCompactNumber, parseCurrency }
}
