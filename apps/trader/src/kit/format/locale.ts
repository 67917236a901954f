// The language the page formats in. Engines report what the desktop says, and
// a desktop in the C locale makes some of them say "C", which `Intl` refuses
// with a RangeError at every call.

export const FALLBACK_LOCALE = 'en-US'

/**
 * A reported language as a tag `Intl` accepts: POSIX names ("es_ES.UTF-8",
 * "de_DE@euro") as BCP 47, tags as they are; null for the C and POSIX locales
 * and for anything `Intl` does not take.
 */
export function languageTag(reported: string | null | undefined): string | null {
  if (typeof reported !== 'string') return null
  // Encoding and modifier say nothing about the language.
  const name = reported.trim().replace(/[.@].*$/, '')
  if (!name || /^(c|posix)$/i.test(name)) return null
  try {
    return Intl.getCanonicalLocales(name.replace(/_/g, '-'))[0] ?? null
  } catch {
    return null
  }
}

/** The first of the reported languages that `Intl` accepts, else en-US. */
export function resolveLocale(languages: readonly (string | null | undefined)[] | null | undefined): string {
  for (const l of languages ?? []) {
    const tag = languageTag(l)
    if (tag) return tag
  }
  return FALLBACK_LOCALE
}

let cached: { key: string; tag: string } | undefined

/** The page's locale: the engine's preferred languages, made safe for `Intl`. */
export function pageLocale(): string {
  const nav = typeof navigator !== 'undefined' ? navigator : undefined
  const reported = [...(nav?.languages ?? []), nav?.language]
  const key = reported.join('\n')
  if (cached?.key !== key) cached = { key, tag: resolveLocale(reported) }
  return cached.tag
}
