import { afterEach, describe, expect, it, vi } from 'vitest'
import { formatNumber, formatPercentage, pageLocale, resolveLocale } from '@/kit/format'

// What engines report under a desktop's locale, and the tag the formatters get.
describe('page locale', () => {
  afterEach(() => vi.unstubAllGlobals())

  const cases: [string, (string | undefined)[] | undefined, string][] = [
    ['C', ['C'], 'en-US'],
    ['POSIX', ['POSIX'], 'en-US'],
    ['C.UTF-8', ['C.UTF-8'], 'en-US'],
    ['a POSIX name with encoding', ['es_ES.UTF-8'], 'es-ES'],
    ['a POSIX name with modifier', ['de_DE@euro'], 'de-DE'],
    ['a tag', ['de-DE'], 'de-DE'],
    ['a tag in another case', ['pt_br'], 'pt-BR'],
    ['empty', [''], 'en-US'],
    ['an empty list', [], 'en-US'],
    ['none', undefined, 'en-US'],
    ['not a language', ['not a tag!'], 'en-US'],
    ['the first usable one', ['C', '', 'fr_FR.UTF-8', 'de-DE'], 'fr-FR'],
  ]
  it.each(cases)('%s', (_name, reported, tag) => {
    expect(resolveLocale(reported)).toBe(tag)
    // Every tag it gives is one Intl formats with.
    expect(() => new Intl.DateTimeFormat(tag).format(0)).not.toThrow()
  })

  it('is what the formatters use when the engine reports "C"', () => {
    vi.stubGlobal('navigator', { language: 'C', languages: ['C'] })
    expect(pageLocale()).toBe('en-US')
    expect(formatNumber(1234.5, 1)).toBe('1,234.5')
    expect(formatPercentage(0.5)).toBe('50.00%')
    vi.stubGlobal('navigator', { language: 'de_DE.UTF-8', languages: [] })
    expect(pageLocale()).toBe('de-DE')
    expect(formatNumber(1234.5, 1)).toBe('1.234,5')
  })
})
