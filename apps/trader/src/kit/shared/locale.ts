import { reactive } from 'vue'

export interface KitLocale {
  locale: string
  hour12: boolean | undefined
  /** 0 Sunday .. 6 Saturday */
  firstDayOfWeek: number | undefined
  dir: string
}

export type KitLocaleOptions = Partial<KitLocale>

/** Page-wide locale settings read by the date and time components. */
export const kitLocale: KitLocale = reactive<KitLocale>({
  locale: 'en-US',
  hour12: undefined,
  firstDayOfWeek: undefined,
  dir: 'ltr',
})

/** Copies every field that is set; unset fields keep the current value. */
export function setKitLocale(options: KitLocaleOptions): void {
  if (options.locale !== undefined) kitLocale.locale = options.locale
  if (options.hour12 !== undefined) kitLocale.hour12 = options.hour12
  if (options.firstDayOfWeek !== undefined) kitLocale.firstDayOfWeek = options.firstDayOfWeek
  if (options.dir !== undefined) kitLocale.dir = options.dir
}

export function useKitLocale(): KitLocale {
  return kitLocale
}
