export interface CalendarDate {
  year: number
  month: number
  day: number
}

export interface DateRangeValue {
  start: CalendarDate | null
  end: CalendarDate | null
}

// setUTCFullYear keeps years below 100 as they are (Date.UTC would add 1900).
function utc(year: number, month: number, day: number): Date {
  const d = new Date(0)
  d.setUTCFullYear(year, month - 1, day)
  return d
}

export const daysInMonth = (year: number, month: number) => utc(year, month + 1, 0).getUTCDate()

export const isSameDate = (a: CalendarDate | null | undefined, b: CalendarDate | null | undefined) =>
  !!a && !!b && a.year === b.year && a.month === b.month && a.day === b.day

export const compareDates = (a: CalendarDate, b: CalendarDate) => a.year - b.year || a.month - b.month || a.day - b.day

/** Weekday 0 (Sunday) to 6 of a calendar date. */
export const weekday = (d: CalendarDate): number => utc(d.year, d.month, d.day).getUTCDay()

export function addDays(d: CalendarDate, n: number): CalendarDate {
  const date = utc(d.year, d.month, d.day + n)
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() }
}

export function addMonths(view: { year: number; month: number }, n: number): { year: number; month: number } {
  const index = view.year * 12 + (view.month - 1) + n
  return { year: Math.floor(index / 12), month: (index % 12 + 12) % 12 + 1 }
}

export function today(now: Date = new Date()): CalendarDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() }
}
