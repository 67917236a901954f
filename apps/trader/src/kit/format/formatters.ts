// One formatter per locale and options: making an Intl formatter costs far
// more than formatting with one, and grids format every cell at each redraw.
// A locale the platform refuses is answered with the fallback's formatter.

const dateFormats = new Map<string, Intl.DateTimeFormat>()
const numberFormats = new Map<string, Intl.NumberFormat>()

const keyOf = (locale: string, options: object) => `${locale}\u0000${JSON.stringify(options)}`

/** The date-time formatter of `locale`, else of `fallback` (which must be valid) for the same options. */
export function dateTimeFormat(locale: string, options: Intl.DateTimeFormatOptions, fallback: string): Intl.DateTimeFormat {
  const key = keyOf(locale, options)
  let f = dateFormats.get(key)
  if (!f) {
    try {
      f = new Intl.DateTimeFormat(locale, options)
    } catch {
      f = new Intl.DateTimeFormat(fallback, options)
    }
    dateFormats.set(key, f)
  }
  return f
}

/**
 * The number formatter of `locale` and `options`; where the platform refuses
 * them, `recover` says the locale and options to use instead (made once).
 */
export function numberFormat(
  locale: string,
  options: Intl.NumberFormatOptions,
  recover: (options: Intl.NumberFormatOptions) => [string, Intl.NumberFormatOptions],
): Intl.NumberFormat {
  const key = keyOf(locale, options)
  let f = numberFormats.get(key)
  if (!f) {
    try {
      f = new Intl.NumberFormat(locale, options)
    } catch {
      f = new Intl.NumberFormat(...recover(options))
    }
    numberFormats.set(key, f)
  }
  return f
}
