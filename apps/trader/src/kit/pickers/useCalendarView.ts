import { computed, nextTick, ref, type Ref } from 'vue'
import {
  addDays, addMonths, buildMonthGrid, compareDates, isSameDate, today, weekdayNames, yearGrid, type CalendarDate,
} from './logic'

export interface CalendarLimits {
  minValue?: CalendarDate | null
  maxValue?: CalendarDate | null
  unavailableDates?: CalendarDate[]
}

/** The shown month of a calendar, its 42 cells, names and paging. */
export function useCalendarView(start: () => CalendarDate | null | undefined, locale: Ref<string>, firstDay: Ref<number>) {
  const initial = start() ?? today()
  const view = ref({ year: initial.year, month: initial.month })
  const yearsOpen = ref(false)
  const yearPage = ref(initial.year)

  const cells = computed(() => buildMonthGrid(view.value.year, view.value.month, firstDay.value))
  const weekdays = computed(() => weekdayNames(locale.value, firstDay.value))
  const title = computed(() => {
    try {
      return new Intl.DateTimeFormat(locale.value, { month: 'long', year: 'numeric', timeZone: 'UTC' })
        .format(new Date(Date.UTC(2000, view.value.month - 1, 1)).setUTCFullYear(view.value.year))
    } catch {
      return `${view.value.month}/${view.value.year}`
    }
  })
  const years = computed(() => yearGrid(yearPage.value))

  function page(by: 1 | -1) {
    if (yearsOpen.value) yearPage.value += 12 * by
    else view.value = addMonths(view.value, by)
  }
  function showMonthOf(d: CalendarDate) {
    if (d.year !== view.value.year || d.month !== view.value.month) view.value = { year: d.year, month: d.month }
  }
  function toggleYears() {
    yearsOpen.value = !yearsOpen.value
    yearPage.value = view.value.year
  }
  function chooseYear(y: number) {
    view.value = { ...view.value, year: y }
    yearsOpen.value = false
  }
  return { view, cells, weekdays, title, years, yearsOpen, page, showMonthOf, toggleYears, chooseYear }
}

export function isOutOfLimits(d: CalendarDate, limits: CalendarLimits): boolean {
  return (!!limits.minValue && compareDates(d, limits.minValue) < 0) || (!!limits.maxValue && compareDates(d, limits.maxValue) > 0)
}

export function isUnavailable(d: CalendarDate, limits: CalendarLimits): boolean {
  return !!limits.unavailableDates?.some((u) => isSameDate(u, d))
}

export const dateKey = (d: CalendarDate) => `${d.year}-${d.month}-${d.day}`

/** Days away for an arrow key on a day cell. */
export const ARROW_DAYS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }

/**
 * Enter and Space choose the cell's day; arrows choose the day one or seven days
 * away, and the focus follows a day that could be chosen.
 */
export function onDayKey(e: KeyboardEvent, d: CalendarDate, choose: (d: CalendarDate) => boolean, grid: HTMLElement | null) {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault()
    choose(d)
    return
  }
  const by = ARROW_DAYS[e.key]
  if (by === undefined) return
  e.preventDefault()
  const target = addDays(d, by)
  if (choose(target)) void nextTick(() => grid?.querySelector<HTMLElement>(`[data-date="${dateKey(target)}"]`)?.focus())
}

/** Classes of a day button; `filled` is the selected day or a range end. */
export function dayCellClass(c: { filled: boolean; isToday: boolean; isOutsideMonth: boolean; isDisabled: boolean; isUnavailable: boolean }, showOutsideDays: boolean) {
  return [
    'relative mx-auto flex size-9 items-center justify-center rounded-full text-sm outline-none transition-colors',
    'focus-visible:ring-2 focus-visible:ring-focus',
    c.filled ? 'bg-accent font-medium text-accent-foreground' : 'hover:bg-default',
    !c.filled && c.isToday && 'font-semibold text-accent',
    c.isOutsideMonth && 'opacity-40 text-muted',
    c.isDisabled && 'pointer-events-none opacity-50 line-through',
    c.isUnavailable && 'pointer-events-none opacity-50',
    !c.isOutsideMonth || showOutsideDays ? '' : 'invisible',
  ]
}
