import { describe, expect, test } from 'vitest'
import {
  accordionItemLayout,
  axisFade,
  axisMask,
  badgeText,
  carouselTarget,
  connectorKind,
  initialsOf,
  meterAutoColor,
  navGradientStops,
  navGuidePath,
  rangeShare,
  stepState,
  valueText,
} from '@/kit/display/logic'
import { highlightLine } from '@/kit/display/highlight'
import { kbdSymbol } from '@/kit/display/kbd'

describe('meter auto colour', () => {
  test.each([
    // value, optimum, expected
    [80, undefined, 'success'],
    [75, undefined, 'success'],
    [50, undefined, 'warning'],
    [25, undefined, 'warning'],
    [10, undefined, 'danger'],
    [10, 0, 'success'],
    [25, 0, 'success'],
    [50, 0, 'warning'],
    [80, 0, 'danger'],
  ])('value %s with optimum %s is %s', (value, optimum, expected) => {
    expect(meterAutoColor(value, 0, 100, undefined, undefined, optimum)).toBe(expected)
  })
  test('low and high default to a quarter and three quarters of the range', () => {
    expect(meterAutoColor(124, 100, 200)).toBe('danger')
    expect(meterAutoColor(125, 100, 200)).toBe('warning')
    expect(meterAutoColor(175, 100, 200)).toBe('success')
    expect(meterAutoColor(60, 0, 100, 20, 60)).toBe('success')
  })
})

test.each([
  [50, 0, 100, 50],
  [150, 0, 100, 100],
  [-5, 0, 100, 0],
  [15, 10, 20, 50],
  [5, 5, 5, 0],
])('share of %s in %s..%s is %s', (v, min, max, share) => {
  expect(rangeShare(v, min, max)).toBe(share)
})

test.each([
  [33.4, 33.4, undefined, '33%'],
  [1234.5, 24.69, { style: 'currency', currency: 'USD' } as Intl.NumberFormatOptions, '$1,234.50'],
])('value text of %s', (value, share, options, text) => {
  expect(valueText(value, share, options)).toBe(text)
})

test.each([
  [120, 99, '99+'],
  ['120', 99, '99+'],
  [99, 99, '99'],
  ['new', 99, 'new'],
  [5, undefined, '5'],
  [undefined, 99, ''],
])('badge content %j with max %s shows %j', (content, max, text) => {
  expect(badgeText(content as string | number | undefined, max)).toBe(text)
})

test.each([
  ['Ana Maria Ruiz', 'AM'],
  ['  luis   perez ', 'LP'],
  ['élodie', 'É'],
  ['', ''],
  [undefined, ''],
])('initials of %j are %j', (name, initials) => {
  expect(initialsOf(name)).toBe(initials)
})

describe('carousel target', () => {
  test.each([
    // index, slides, per view, loop, target
    [4, 5, 2, false, 3],
    [3, 5, 2, false, 3],
    [-1, 5, 2, false, 0],
    [4, 5, 2, true, 0],
    [-1, 5, 2, true, 3],
    [2, 3, 1, false, 2],
    [3, 3, 1, true, 0],
    [1, 1, 3, false, 0],
  ])('go to %s of %s slides (%s per view, loop %s) -> %s', (index, slides, perView, loop, target) => {
    expect(carouselTarget(index, slides, perView, loop)).toBe(target)
  })
})

describe('scroll shadow', () => {
  test.each([
    // scroll, scrollLength, visible, offset, start, end
    [0, 500, 100, 0, false, true],
    [200, 500, 100, 0, true, true],
    [400, 500, 100, 0, true, false],
    [5, 500, 100, 10, false, true],
    [395, 500, 100, 10, true, false],
    [0, 100, 100, 0, false, false],
  ])('scroll %s of %s (visible %s, offset %s)', (scroll, length, visible, offset, start, end) => {
    expect(axisFade(scroll, length, visible, offset)).toEqual({ start, end })
  })
  test.each([
    [{ start: true, end: true }, 'linear-gradient(to bottom, transparent, #000 40px, #000 calc(100% - 40px), transparent)'],
    [{ start: true, end: false }, 'linear-gradient(to bottom, transparent, #000 40px)'],
    [{ start: false, end: true }, 'linear-gradient(to bottom, #000 calc(100% - 40px), transparent)'],
    [{ start: false, end: false }, ''],
  ])('mask for %j', (fade, mask) => {
    expect(axisMask(fade, 40, 'to bottom')).toBe(mask)
  })
})

test('stepper states and connectors', () => {
  expect([0, 1, 2, 3].map((i) => stepState(i, 2))).toEqual(['completed', 'completed', 'active', 'upcoming'])
  expect([0, 1, 2].map((i) => connectorKind(i, 2))).toEqual(['color', 'color', 'border'])
  expect([0, 1, 2].map((i) => connectorKind(i, 1))).toEqual(['color', 'border', 'border'])
})

describe('accordion grouping', () => {
  const layout = (count: number, open: number) =>
    Array.from({ length: count }, (_, i) => accordionItemLayout(i, count, open))
  test('all closed: one card with rounded outer corners and dividers inside', () => {
    const l = layout(4, -1)
    expect(l.map((x) => [x.roundTop, x.roundBottom])).toEqual([
      [true, false],
      [false, false],
      [false, false],
      [false, true],
    ])
    expect(l.map((x) => x.divider)).toEqual([false, true, true, true])
    expect(l.every((x) => !x.marginTop && !x.marginBottom)).toBe(true)
  })
  test('the open item stands apart and splits the closed items into two cards', () => {
    const l = layout(4, 1)
    expect(l.map((x) => [x.roundTop, x.roundBottom])).toEqual([
      [true, true],
      [true, true],
      [true, false],
      [false, true],
    ])
    expect(l.map((x) => [x.marginTop, x.marginBottom])).toEqual([
      [false, false],
      [true, true],
      [false, false],
      [false, false],
    ])
    expect(l.map((x) => x.divider)).toEqual([false, false, false, true])
  })
  test('no gap above the first or below the last open item', () => {
    expect(accordionItemLayout(0, 3, 0)).toMatchObject({ marginTop: false, marginBottom: true })
    expect(accordionItemLayout(2, 3, 2)).toMatchObject({ marginTop: true, marginBottom: false })
  })
})

describe('timeline navigation guide', () => {
  test('curves between different x, bends straight down on the same x', () => {
    expect(navGuidePath([{ x: 10, y: 10 }, { x: 22, y: 40 }])).toBe('M 10 10 C 10 25 22 25 22 40')
    expect(navGuidePath([{ x: 22, y: 40 }, { x: 22, y: 70 }])).toBe('M 22 40 C 22 46 22 64 22 70')
    expect(navGuidePath([{ x: 22, y: 0 }, { x: 22, y: 100 }])).toBe('M 22 0 C 22 12 22 88 22 100')
    expect(navGuidePath([])).toBe('')
  })
  test.each([
    [50, [42, 47, 50, 53, 58]],
    [undefined, [42, 47, 50, 53, 58]],
    [2, [0, 0, 2, 5, 10]],
    [99, [91, 96, 99, 100, 100]],
  ])('gradient stops around %s', (p, offsets) => {
    const stops = navGradientStops(p)
    expect(stops.map((s) => s.offset)).toEqual(offsets)
    expect(stops.map((s) => s.color)).toEqual(['border', 'accent60', 'accent', 'accent60', 'border'])
  })
})

describe('code highlighting', () => {
  const kinds = (html: string) =>
    [...html.matchAll(/<span class="([^"]+)">([^<]*)<\/span>/g)].map((m) => [m[1]!.split(' ')[0], m[2]])
  test('a quoted text and const get the string and keyword colours', () => {
    expect(kinds(highlightLine('const a = "x"'))).toEqual([
      ['text-violet-500', 'const'],
      ['text-emerald-600', '&quot;x&quot;'],
    ])
  })
  test.each([
    ['<ZButton :loading="busy" @click="go">', [
      ['text-muted', '&lt;'], ['text-rose-500', 'ZButton'], ['text-violet-500', ':loading'],
      ['text-emerald-600', '&quot;busy&quot;'], ['text-violet-500', '@click'], ['text-emerald-600', '&quot;go&quot;'],
      ['text-muted', '&gt;'],
    ]],
    ['</a>', [['text-muted', '&lt;/'], ['text-rose-500', 'a'], ['text-muted', '&gt;']]],
    ['x // note "q"', [['text-muted/60', '// note &quot;q&quot;']]],
    ['a /* b */ c', [['text-muted/60', '/* b */']]],
    ['<!-- c -->', [['text-muted/60', '&lt;!-- c --&gt;']]],
    ["v-if='ok' disabled required=", [['text-violet-500', 'v-if'], ['text-emerald-600', '&#39;ok&#39;'], ['text-violet-500', 'disabled']]],
    ['let s = "a // b"', [['text-violet-500', 'let'], ['text-emerald-600', '&quot;a // b&quot;']]],
  ])('%s', (line, expected) => {
    expect(kinds(highlightLine(line))).toEqual(expected)
  })
  test.each([
    '<img src=x onerror="alert(1)">',
    '"<script>alert(1)</script>"',
    '"a" class="x" onclick="y"',
    '&lt;b&gt; & "&amp;"',
    '<span class="text-violet-500">x</span>',
  ])('no markup of %s survives, and the text reads back unchanged', (line) => {
    const html = highlightLine(line)
    const div = document.createElement('div')
    div.innerHTML = html
    expect(div.textContent).toBe(line)
    expect([...div.querySelectorAll('*')].every((el) => el.tagName === 'SPAN' && el.attributes.length === 1)).toBe(true)
  })
})

test.each([
  ['command', '⌘'], ['Shift', '⇧'], ['alt', '⌥'], ['control', '⌃'], ['return', '↵'], ['backspace', '⌫'],
  ['space', 'Space'], ['windows', '⊞'], ['escape', '⎋'], ['tab', '⇥'], ['capslock', '⇪'], ['left', '←'],
  ['pagedown', '⇟'], ['home', '↖'], ['end', '↘'], ['fn', 'fn'], ['K', 'K'],
])('key %s shows %s', (key, shown) => {
  expect(kbdSymbol(key)).toBe(shown)
})
