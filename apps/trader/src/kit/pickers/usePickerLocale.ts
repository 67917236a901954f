import { computed } from 'vue'
import { kitLocale } from '../shared'
import { hour12ForLocale, weekStartForLocale } from './logic'

/** A component's own locale settings first, then the kit's, then the locale's data. */
export function usePickerLocale(props: { locale?: string; firstDayOfWeek?: number; hour12?: boolean }) {
  const locale = computed(() => props.locale || kitLocale.locale || 'en-US')
  const firstDay = computed(() => props.firstDayOfWeek ?? kitLocale.firstDayOfWeek ?? weekStartForLocale(locale.value))
  const hour12 = computed(() => props.hour12 ?? kitLocale.hour12 ?? hour12ForLocale(locale.value))
  return { locale, firstDay, hour12 }
}
