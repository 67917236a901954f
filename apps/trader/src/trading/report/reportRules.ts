import dayjs from 'dayjs'
import type { CalendarDate, DateRangeValue } from '@/kit'
import { dayParam } from '../history'
import type { ReportFilters, ReportOpenRequest, TradingReportData } from './reportTypes'

/** Query of the report routes: each filter only when set. */
export function reportParams(f: ReportFilters): Record<string, unknown> {
  const params: Record<string, unknown> = {}
  if (f.symbol_id !== null && f.symbol_id !== undefined) params.symbol_id = f.symbol_id
  if (f.period?.start) params.from_date = dayParam(f.period.start)
  if (f.period?.end) params.to_date = dayParam(f.period.end)
  return params
}

export const hasReportFilters = (f: ReportFilters) => Object.keys(reportParams(f)).length > 0

const isCalendarDate = (v: unknown): v is CalendarDate =>
  !!v && typeof v === 'object' && !(v instanceof Date)
  && ['year', 'month', 'day'].every((k) => Number.isInteger((v as Record<string, unknown>)[k]))

/** A calendar date as given; a date text or value as its local calendar date; anything else none. */
export function calendarDateOf(v: unknown): CalendarDate | null {
  if (isCalendarDate(v)) return { year: v.year, month: v.month, day: v.day }
  if (typeof v !== 'string' && !(v instanceof Date)) return null
  if (typeof v === 'string' && v.trim() === '') return null
  const d = dayjs(v)
  return d.isValid() ? { year: d.year(), month: d.month() + 1, day: d.date() } : null
}

/** The filters after "report:open": the symbol when the payload names one, the period when it has a date key. */
export function filtersAfterOpen(p: ReportOpenRequest | null | undefined, current: ReportFilters): ReportFilters {
  const next: ReportFilters = { period: current.period, symbol_id: current.symbol_id }
  if (!p || typeof p !== 'object') return next
  if ('symbol_id' in p) {
    const id = p.symbol_id === null || p.symbol_id === undefined ? NaN : Number(p.symbol_id)
    next.symbol_id = Number.isFinite(id) ? id : null
  }
  if ('from_date' in p || 'to_date' in p) {
    const period: DateRangeValue = { start: calendarDateOf(p.from_date), end: calendarDateOf(p.to_date) }
    next.period = period.start || period.end ? period : null
  }
  return next
}

export const sameReportFilters = (a: ReportFilters, b: ReportFilters) =>
  JSON.stringify(reportParams(a)) === JSON.stringify(reportParams(b))

const MONEY = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })

const asNumber = (v: unknown): number | null => {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null
  if (typeof v !== 'string' || v.trim() === '') return null
  const n = Number(v)
  return Number.isFinite(n) ? n : null
}

/** 2 decimals with thousands separators; a value that is no number is shown as it came. */
export function money(v: unknown): string {
  const n = asNumber(v)
  if (n !== null) return MONEY.format(n)
  return v === null || v === undefined ? '-' : String(v)
}

/** Sign of an amount: 1 above zero, -1 below, 0 at zero or when it is no number. */
export function signOf(v: unknown): -1 | 0 | 1 {
  const n = asNumber(v)
  return n === null || n === 0 ? 0 : n > 0 ? 1 : -1
}

/** The date part of `generated_at`, which names the export files. */
export const reportDate = (r: Pick<TradingReportData, 'generated_at'>) => String(r.generated_at ?? '').split('T')[0]

export const reportFileName = (r: Pick<TradingReportData, 'generated_at'>, ext: 'csv' | 'html') =>
  `zudoziz-uvezar-${reportDate(r)}.${ext}`
