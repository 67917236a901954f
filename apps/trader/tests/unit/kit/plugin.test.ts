import { describe, expect, test } from 'vitest'
import { createApp } from 'vue'
import * as registry from '@/kit/components'
import { kitComponentNames, kitLocale, registeredName, ZarnKit } from '@/kit'

const built = Object.keys(registry)

describe('kit registry against the full component list', () => {
  test('every registered component is on the list', () => {
    expect(built.filter((n) => !(kitComponentNames as readonly string[]).includes(n))).toEqual([])
  })
  test.each([...kitComponentNames])('%s is built and registered', (name) => {
    expect(built).toContain(name)
    const app = createApp({})
    app.use(ZarnKit)
    expect(app.component(name)).toBe((registry as Record<string, unknown>)[name])
  })
  test('the list holds the 93 names once each', () => {
    expect(new Set(kitComponentNames).size).toBe(93)
    expect(kitComponentNames).toHaveLength(93)
  })
  test('every listed component is shown in the gallery', () => {
    const sections = import.meta.glob<string>('/src/kit/gallery/sections/*.vue', { query: '?raw', import: 'default', eager: true })
    const markup = Object.values(sections).join('\n')
    expect(kitComponentNames.filter((n) => !new RegExp(`<${n}[\\s/>]`).test(markup))).toEqual([])
  })
})

describe('ZarnKit options', () => {
  test.each([
    [undefined, 'ZKbd'],
    ['', 'ZKbd'],
    ['Q', 'QKbd'],
  ])('prefix %j registers the key cap as %s', (prefix, name) => {
    const app = createApp({})
    app.use(ZarnKit, prefix === undefined ? undefined : { prefix })
    expect(app.component(name)).toBe(registry.ZKbd)
    expect(registeredName('ZKbd', prefix)).toBe(name)
  })
  test('locale options are copied into the shared locale', () => {
    const app = createApp({})
    app.use(ZarnKit, { locale: 'de-DE', firstDayOfWeek: 1 })
    expect(kitLocale.locale).toBe('de-DE')
    expect(kitLocale.firstDayOfWeek).toBe(1)
    expect(kitLocale.dir).toBe('ltr')
  })
})
