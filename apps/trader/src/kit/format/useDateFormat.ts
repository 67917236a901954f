import dayjs, { type Dayjs } from 'dayjs'
import customParseFormat from 'dayjs/plugin/customParseFormat'
import { dateTimeFormat } from './formatters'

dayjs.extend(customParseFormat)

// Patterns are written with the usual field letters (yyyy MM dd HH mm ss);
// the date library spells year and day in upper case.
const toLibPattern = (pattern: string) => pattern.replace(/yyyy/g, 'YYYY').replace(/yy/g, 'YY').replace(/dd/g, 'DD')

const FALLBACK_PATTERN = 'yyyy-MM-dd HH:mm:ss'

/** ISO 8601 first, then "yyyy-MM-dd HH:mm:ss". */
function readDate(text: string, pattern?: string): Dayjs {
  if (pattern) return dayjs(text, toLibPattern(pattern), true)
  const iso = dayjs(text)
  if (iso.isValid() && /^\d{4}-\d{2}-\d{2}/.test(text)) return iso
  const strict = dayjs(text, toLibPattern(FALLBACK_PATTERN), true)
  return strict.isValid() ? strict : iso
}

const isEmpty = (v: unknown) => v === null || v === undefined || v === ''

export function dateToHuman(text: string, withTime = false, locale = 'es-ES'): string {
  const d = readDate(text)
  if (!d.isValid()) return d.format()
  const options: Intl.DateTimeFormatOptions = { year: 'numeric', month: 'short', day: 'numeric' }
  if (withTime) Object.assign(options, { hour: 'numeric', minute: 'numeric' })
  return formatParts(d.toDate(), locale, options)
}

export function dateToIso(text: string, pattern = 'yyyy-MM-dd'): string {
  const d = readDate(text)
  return d.isValid() ? d.format(toLibPattern(pattern)) : d.format()
}

export function msToDate(ms: number | string): string {
  return dayjs(Number(ms)).format(toLibPattern(FALLBACK_PATTERN))
}

export function durationToHuman(seconds: number | string): string {
  const s = typeof seconds === 'string' ? Number.parseInt(seconds, 10) || 0 : Math.floor(seconds || 0)
  const days = Math.floor(s / 86400)
  const parts: [number, string][] = [
    [Math.floor(days / 30), 'mes'],
    [days % 30, 'd'],
    [Math.floor((s % 86400) / 3600), 'h'],
    [Math.floor((s % 3600) / 60), 'min'],
    [s % 60, 'sec'],
  ]
  return parts.filter(([n]) => n > 0).map(([n, unit]) => `${n}${unit}`).join(', ')
}

export function daysUntilDate(text: string, pattern?: string): number {
  const d = readDate(text, pattern)
  return Math.abs(Math.ceil(d.diff(dayjs(), 'day', true)))
}

function asDate(value: unknown): Date {
  return value instanceof Date ? value : new Date(value as string | number)
}

// An unreadable value gives the date library's invalid-date text, never a throw.
function formatParts(value: unknown, locale: string, options: Intl.DateTimeFormatOptions): string {
  const d = asDate(value)
  if (Number.isNaN(d.getTime())) return dayjs(NaN).format()
  return dateTimeFormat(locale, options, 'es-ES').format(d)
}

export function formatDate(value: unknown, locale = 'es-ES'): string {
  if (isEmpty(value)) return ''
  return formatParts(value, locale, { year: 'numeric', month: '2-digit', day: '2-digit' })
}

export function formatTime(value: unknown, locale = 'es-ES'): string {
  if (isEmpty(value)) return ''
  return formatParts(value, locale, { hour: '2-digit', minute: '2-digit' })
}

export function formatDateTime(value: unknown, locale = 'es-ES'): string {
  if (isEmpty(value)) return ''
  return `${formatDate(value, locale)} ${formatTime(value, locale)}`
}

export function useDateFormat() {
  return { dateToHuman, dateToIso, msToDate, durationToHuman, daysUntilDate, formatDate, formatTime, formatDateTime }
}
