import { daysInMonth, type CalendarDate } from './calendarDate'

type Token = 'YYYY' | 'YY' | 'MM' | 'M' | 'DD' | 'D'
type Part = { token: Token } | { literal: string }

const TOKENS: Token[] = ['YYYY', 'YY', 'MM', 'M', 'DD', 'D']

/** Tokens matched left to right, longest first; everything else is literal. */
export function tokenizePattern(pattern: string): Part[] {
  const parts: Part[] = []
  let i = 0
  while (i < pattern.length) {
    const token = TOKENS.find((t) => pattern.startsWith(t, i))
    if (token) {
      parts.push({ token })
      i += token.length
    } else {
      const last = parts[parts.length - 1]
      if (last && 'literal' in last) last.literal += pattern[i]
      else parts.push({ literal: pattern[i]! })
      i++
    }
  }
  return parts
}

const pad = (n: number, width: number) => String(n).padStart(width, '0')

export function formatDatePattern(d: CalendarDate, pattern: string): string {
  return tokenizePattern(pattern).map((p) => {
    if ('literal' in p) return p.literal
    switch (p.token) {
      case 'YYYY': return pad(d.year, 4)
      case 'YY': return pad(d.year % 100, 2)
      case 'MM': return pad(d.month, 2)
      case 'M': return String(d.month)
      case 'DD': return pad(d.day, 2)
      case 'D': return String(d.day)
    }
  }).join('')
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
const TOKEN_RE: Record<Token, string> = { YYYY: '(\\d{4})', YY: '(\\d{2})', MM: '(\\d{2})', M: '(\\d{1,2})', DD: '(\\d{2})', D: '(\\d{1,2})' }

/** A two-digit year takes the century that puts it nearest to the current year. */
export function expandTwoDigitYear(yy: number, currentYear: number = new Date().getFullYear()): number {
  const base = Math.floor(currentYear / 100) * 100
  const candidates = [base - 100 + yy, base + yy, base + 100 + yy]
  return candidates.reduce((best, y) => (Math.abs(y - currentYear) < Math.abs(best - currentYear) ? y : best))
}

/** Reads a date text by its pattern; a date that does not exist (31 February) reads as null. */
export function parseDatePattern(text: string, pattern: string, currentYear?: number): CalendarDate | null {
  const parts = tokenizePattern(pattern)
  const re = new RegExp('^' + parts.map((p) => ('literal' in p ? escapeRe(p.literal) : TOKEN_RE[p.token])).join('') + '$')
  const m = re.exec(text)
  if (!m) return null
  let year = NaN, month = NaN, day = NaN
  let g = 1
  for (const p of parts) {
    if ('literal' in p) continue
    const n = Number(m[g++])
    if (p.token === 'YYYY') year = n
    else if (p.token === 'YY') year = expandTwoDigitYear(n, currentYear)
    else if (p.token === 'MM' || p.token === 'M') month = n
    else day = n
  }
  if (!Number.isInteger(year) || !Number.isInteger(month) || !Number.isInteger(day)) return null
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null
  return { year, month, day }
}

/** Order of the year, month and day segments and their literals in a display pattern. */
export function segmentOrderFromPattern(pattern: string): ({ type: 'year' | 'month' | 'day' } | { type: 'literal'; text: string })[] {
  return tokenizePattern(pattern).map((p) => {
    if ('literal' in p) return { type: 'literal' as const, text: p.literal }
    return { type: p.token.startsWith('Y') ? 'year' as const : p.token.startsWith('M') ? 'month' as const : 'day' as const }
  })
}
