import { beforeEach, describe, expect, it } from 'vitest'
import { formatKeys, matchesShortcut, getZoomLevel, stepZoom, resetZoom, zoomPercent, applyZoomLevel, type KeyLike } from '@/workspace'
import type { ShortcutModifier } from '@/workspace'

type Mods = ShortcutModifier[]
const ev = (key: string, held: string, repeat = false): KeyLike => ({
  key, repeat,
  metaKey: held.includes('M'), ctrlKey: held.includes('C'), shiftKey: held.includes('S'), altKey: held.includes('A'),
})

describe('shortcut matching', () => {
  // [entry key, entry modifiers, event key, held (M=meta C=ctrl S=shift A=alt), mac, matches]
  const cases: [string, Mods, string, string, boolean, boolean][] = [
    ['b', ['cmd'], 'b', 'C', false, true],
    ['b', ['cmd'], 'B', 'CS', false, false],        // extra Shift on a letter
    ['b', ['cmd'], 'b', '', false, false],
    ['b', ['cmd'], 'b', 'M', false, false],          // Meta is not cmd off a Mac
    ['b', ['cmd'], 'b', 'M', true, true],
    ['b', ['cmd'], 'b', 'C', true, false],           // Ctrl is not cmd on a Mac
    ['r', ['cmd', 'shift'], 'R', 'CS', false, true], // shifted letter matches
    ['r', ['cmd', 'shift'], 'r', 'C', false, false],
    ['Tab', ['ctrl'], 'Tab', 'C', false, true],
    ['Tab', ['ctrl'], 'Tab', 'CS', false, false],    // named keys keep exact Shift
    ['Tab', ['ctrl', 'shift'], 'Tab', 'CS', false, true],
    ['Tab', ['ctrl'], 'Tab', 'C', true, true],
    ['Tab', ['ctrl'], 'Tab', 'CM', true, false],     // held Command rejects a non-cmd entry
    ['=', ['cmd'], '=', 'C', false, true],
    ['=', ['cmd'], '=', 'CS', false, true],          // "=" needs Shift on many layouts
    ['/', ['cmd'], '/', 'CS', false, true],
    ['0', ['cmd'], '0', 'CA', false, false],         // Alt must match exactly
    ['b', ['cmd'], 'b', 'CA', false, false],
  ]
  it.each(cases)('%s %j vs %s held "%s" mac=%s -> %s', (key, modifiers, evKey, held, mac, want) => {
    expect(matchesShortcut(ev(evKey, held), { key, modifiers }, mac)).toBe(want)
  })

  it('ignores automatic repeats of a held key', () => {
    expect(matchesShortcut(ev('b', 'C', true), { key: 'b', modifiers: ['cmd'] }, false)).toBe(false)
  })

  it('formats keys for each platform', () => {
    expect(formatKeys({ key: 'r', modifiers: ['cmd', 'shift'] }, false)).toBe('Ctrl+⇧+R')
    expect(formatKeys({ key: 'Tab', modifiers: ['ctrl'] }, false)).toBe('Ctrl+TAB')
    expect(formatKeys({ key: 'r', modifiers: ['cmd', 'shift'] }, true)).toBe('⌘ ⇧ R')
  })
})

describe('zoom', () => {
  beforeEach(() => { localStorage.clear(); document.documentElement.style.fontSize = '' })

  it('steps within 10 and 20 and resets to 13', () => {
    expect(getZoomLevel()).toBe(13)
    for (let i = 0; i < 9; i++) stepZoom(1)
    expect(getZoomLevel()).toBe(20)
    expect(document.documentElement.style.fontSize).toBe('20px')
    for (let i = 0; i < 15; i++) stepZoom(-1)
    expect(localStorage.getItem('app-zoom-level')).toBe('10')
    resetZoom()
    expect(document.documentElement.style.fontSize).toBe('13px')
  })

  it('shows the rounded percentage of the default', () => {
    expect([10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20].map(zoomPercent)).toEqual([77, 85, 92, 100, 108, 115, 123, 131, 138, 146, 154])
    applyZoomLevel(13)
    expect(getZoomLevel()).toBe(13)
  })
})
