const SATURDAY_REGIONS = new Set(['SA', 'AE', 'EG', 'IQ', 'IR', 'OM', 'QA', 'YE', 'BH', 'KW', 'LY'])
const SUNDAY_REGIONS = new Set(['US', 'CA', 'AU', 'NZ', 'JP', 'PH', 'BR', 'MX', 'IL', 'TH', 'IN', 'CN', 'TW', 'HK', 'KR', 'ZA'])

interface WeekInfoLocale extends Intl.Locale {
  weekInfo?: { firstDay?: number }
  getWeekInfo?: () => { firstDay?: number }
}

/** First day of the week, 0 Sunday to 6 Saturday. */
export function weekStartForLocale(locale: string, useWeekData = true): number {
  try {
    const loc = new Intl.Locale(locale) as WeekInfoLocale
    if (useWeekData) {
      const info = typeof loc.getWeekInfo === 'function' ? loc.getWeekInfo() : loc.weekInfo
      const first = info?.firstDay
      if (typeof first === 'number' && first >= 1 && first <= 7) return first % 7
    }
    const region = (loc.maximize().region ?? loc.region ?? '').toUpperCase()
    if (SATURDAY_REGIONS.has(region)) return 6
    if (SUNDAY_REGIONS.has(region)) return 0
  } catch {
    // fall through to Monday
  }
  return 1
}

export function hour12ForLocale(locale: string): boolean {
  try {
    return new Intl.DateTimeFormat(locale, { hour: 'numeric' }).resolvedOptions().hour12 ?? false
  } catch {
    return false
  }
}

/** Two-letter weekday names starting at the first day (4 January 2026 is a Sunday). */
export function weekdayNames(locale: string, firstDay: number): string[] {
  const fmt = new Intl.DateTimeFormat(locale, { weekday: 'short', timeZone: 'UTC' })
  return Array.from({ length: 7 }, (_, i) => {
    const wd = (firstDay + i) % 7
    return fmt.format(new Date(Date.UTC(2026, 0, 4 + wd))).slice(0, 2)
  })
}
