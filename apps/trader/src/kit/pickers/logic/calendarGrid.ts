import { daysInMonth, weekday, type CalendarDate } from './calendarDate'

export interface GridCell {
  date: CalendarDate
  isOutsideMonth: boolean
}

/** Always 42 cells: the tail of the previous month, the month, the head of the next. */
export function buildMonthGrid(year: number, month: number, firstDay: number): GridCell[] {
  const lead = (weekday({ year, month, day: 1 }) - firstDay + 7) % 7
  const prev = month === 1 ? { year: year - 1, month: 12 } : { year, month: month - 1 }
  const next = month === 12 ? { year: year + 1, month: 1 } : { year, month: month + 1 }
  const prevDays = daysInMonth(prev.year, prev.month)
  const cells: GridCell[] = []
  for (let i = lead; i > 0; i--) cells.push({ date: { ...prev, day: prevDays - i + 1 }, isOutsideMonth: true })
  for (let d = 1; d <= daysInMonth(year, month); d++) cells.push({ date: { year, month, day: d }, isOutsideMonth: false })
  for (let d = 1; cells.length < 42; d++) cells.push({ date: { ...next, day: d }, isOutsideMonth: true })
  return cells
}

/** The twelve years of the year grid, starting five before the view's year. */
export const yearGrid = (viewYear: number) => Array.from({ length: 12 }, (_, i) => viewYear - 5 + i)
