import { describe, expect, test } from 'vitest'
import { moveHighlight } from '@/kit/controls/listNav'
import {
  autoResizeHeight, fractionToValue, filterFiles, formatFileSize, nearerThumb, ratingKeyValue,
  resolveFieldError, sanitizeOtp, selectedLabels, setThumb, splitTags, toValueList, tryAddTag,
} from '@/kit/controls/choice'

const rows = [{ d: false }, { d: true }, { d: false }, { d: false }, { d: true }]
const en = (r: { d: boolean }) => !r.d

describe('highlight movement', () => {
  test.each([
    // select / autocomplete: no wrap
    [0, 1, false, 2],
    [3, 1, false, 3],
    [0, -1, false, 0],
    [2, -1, false, 0],
    // context menu / palette: wrap, -1 starts at an end
    [3, 1, true, 0],
    [0, -1, true, 3],
    [-1, 1, true, 0],
    [-1, -1, true, 3],
  ] as const)('from %d by %d (wrap %s) lands on %d', (from, delta, wrap, to) => {
    expect(moveHighlight(rows, from, delta, { isEnabled: en, wrap })).toBe(to)
  })

  test('an empty or all-disabled list has no highlight', () => {
    expect(moveHighlight([], -1, 1)).toBe(-1)
    expect(moveHighlight([{ d: true }], -1, 1, { isEnabled: en })).toBe(-1)
  })
})

describe('select values', () => {
  test.each([
    [undefined, []], [null, []], ['', []], ['a', ['a']], [0, [0]], [['a', 'b'], ['a', 'b']],
  ])('%j is held as %j', (v, list) => {
    expect(toValueList(v)).toEqual(list)
  })
  test('labels are joined by a comma and a blank in the order chosen', () => {
    const opts = [{ value: 1, label: 'One' }, { value: 2, label: 'Two' }, { value: 3, label: 'Three' }]
    expect(selectedLabels(opts, [3, 1])).toBe('Three, One')
  })
})

describe('one-time code', () => {
  test.each([
    ['12a4567', 'digit', 6, '124567'],
    ['12-34-56', 'digit', 6, '123456'],
    ['ab12cd', 'alpha', 6, 'ABCD'],
    ['ab-12', 'alphanumeric', 6, 'AB12'],
    ['a b', 'any', 6, 'A B'],
  ])('%j as %s cut to %d gives %j', (text, type, len, out) => {
    expect(sanitizeOtp(text, type, len)).toBe(out)
  })
})

describe('tags', () => {
  test('pasted pieces are trimmed and empty ones skipped', () => {
    let tags: string[] = []
    for (const piece of splitTags('a, b,,c')) tags = tryAddTag(tags, piece, {}) ?? tags
    expect(tags).toEqual(['a', 'b', 'c'])
  })
  test.each([
    [['a'], 'a', {}, null],
    [['a'], 'a', { allowDuplicates: true }, ['a', 'a']],
    [['a', 'b'], 'c', { maxTags: 2 }, null],
    [[], '  ', {}, null],
  ])('%j + %j with %j', (tags, raw, rules, out) => {
    expect(tryAddTag(tags, raw, rules)).toEqual(out)
  })
})

describe('slider', () => {
  test.each([
    [0.5, 0, 100, 1, 50],
    [1.7, 0, 100, 1, 100],
    [-1, 0, 100, 1, 0],
    [0.333, 0, 1, 0.1, 0.3],
    [0.26, 0, 100, 5, 25],
  ])('fraction %d on %d..%d step %d is %d', (f, min, max, step, v) => {
    expect(fractionToValue(f, min, max, step)).toBe(v)
  })
  test('a range thumb stops at the other thumb', () => {
    expect(setThumb([25, 75], 0, 90, 0, 100)).toEqual([75, 75])
    expect(setThumb([25, 75], 1, 10, 0, 100)).toEqual([25, 25])
    expect(setThumb(50, 0, 130, 0, 100)).toBe(100)
    expect(nearerThumb([20, 40], 30)).toBe(0)
    expect(nearerThumb([20, 40], 31)).toBe(1)
  })
})

describe('rating keys', () => {
  test.each([
    ['ArrowRight', 2, false, 3], ['ArrowUp', 5, false, 5], ['ArrowLeft', 0, false, 0],
    ['ArrowDown', 2, true, 1.5], ['Home', 3, false, 0], ['End', 1, false, 5], ['a', 1, false, null],
  ] as const)('%s from %d (half %s) gives %j', (key, cur, half, out) => {
    expect(ratingKeyValue(key, cur, 5, half)).toBe(out)
  })
})

describe('file upload', () => {
  test.each([[0, '0 Bytes'], [1536, '1.5 KB'], [1048576, '1 MB'], [500, '500 Bytes'], [1234567890, '1.15 GB']])(
    '%d bytes show as %s', (n, text) => { expect(formatFileSize(n)).toBe(text) })

  const csv = (name: string, size = 10) => ({ name, type: 'text/csv', size })
  test('the rules apply in order: accept, size, count', () => {
    expect(filterFiles([csv('a.csv'), csv('b.CSV'), csv('c.csv')], 1, { accept: '.csv', maxFiles: 2 })).toEqual({
      accepted: [csv('a.csv')], errors: ['Maximum 2 files allowed'],
    })
    expect(filterFiles([csv('a.csv'), { name: 'x.png', type: 'image/png', size: 1 }], 0, { accept: '.csv' }).errors)
      .toEqual(['Some files were rejected. Accepted: .csv'])
    expect(filterFiles([{ name: 'x.png', type: 'image/png', size: 1 }], 0, { accept: 'image/*' }).accepted).toHaveLength(1)
    expect(filterFiles([{ name: 'x.png', type: 'image/png', size: 1 }], 0, { accept: 'image/jpeg' }).accepted).toHaveLength(0)
    expect(filterFiles([csv('big.csv', 3000), csv('s.csv', 20)], 0, { maxSize: 2048 })).toEqual({
      accepted: [csv('s.csv', 20)], errors: ['Some files exceed 2 KB'],
    })
  })
})

test.each([
  [{ contentHeight: 10, lineHeight: 20, paddingY: 16, minRows: 2 }, 56],
  [{ contentHeight: 500, lineHeight: 20, paddingY: 16, maxRows: 4 }, 96],
  [{ contentHeight: 70, lineHeight: NaN, paddingY: 0, minRows: 1, maxRows: 5 }, 70],
  [{ contentHeight: 10, lineHeight: NaN, paddingY: 0, minRows: 1 }, 20],
])('text area height for %j is %d', (input, h) => {
  expect(autoResizeHeight(input)).toBe(h)
})

describe('field error rule', () => {
  test.each([
    ['own', 'email', { email: 'x' }, 'own'],
    [undefined, 'email', { email: ['first', 'second'] }, 'first'],
    [undefined, 'email', { email: 'only' }, 'only'],
    [undefined, 'email', { other: 'x' }, undefined],
    [undefined, undefined, { email: 'x' }, undefined],
    [undefined, 'email', undefined, undefined],
  ])('message %j name %j errors %j -> %j', (msg, name, errors, out) => {
    expect(resolveFieldError(msg, name, errors)).toBe(out)
  })
})
