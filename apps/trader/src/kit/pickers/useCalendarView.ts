import { computed, ref, type Ref } from 'vue'
import {
  addMonths, buildMonthGrid, compareDates, isSameDate, today, weekdayNames, yearGrid, type CalendarDate,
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
