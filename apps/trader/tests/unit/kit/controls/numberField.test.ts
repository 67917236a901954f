import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import {
  addExact, canStep, clampNumber, createHoldRepeat, formatNumberText, numberKeyAction,
  parseTypedNumber, stepValue, type StepState,
} from '@/kit/controls/numberField'

describe('typing', () => {
  test.each([
    ['', { kind: 'empty' }],
    ['-', { kind: 'empty' }],
    ['12abc', { kind: 'value', value: 12 }],
    ['1,5', { kind: 'value', value: 15 }],
    ['-3.25', { kind: 'value', value: -3.25 }],
    ['abc', { kind: 'ignore' }],
    ['1-2', { kind: 'ignore' }],
    ['.', { kind: 'ignore' }],
    ['1.2.3', { kind: 'ignore' }],
  ])('%j reads as %j', (text, expected) => {
    expect(parseTypedNumber(text)).toEqual(expected)
  })
})

describe('shown text and clamping', () => {
  test.each([
    [null, undefined, ''],
    [1.5, undefined, '1.5'],
    [1234.5, { minimumFractionDigits: 2 }, '1,234.50'],
  ] as const)('%j with %j shows %j', (value, fmt, text) => {
    expect(formatNumberText(value, fmt as Intl.NumberFormatOptions | undefined)).toBe(text)
  })

  test.each([
    [-1, { min: 0 }, 0],
    [11, { max: 10 }, 10],
    [5, { min: 0, max: 10 }, 5],
    [-1e9, {}, -1e9],
  ])('clamp %d within %j gives %d', (v, b, out) => {
    expect(clampNumber(v, b)).toBe(out)
  })
})

describe('stepping', () => {
  const base: StepState = { value: 0, step: 1 }
  test.each([
    [{ ...base, value: 1.1, step: 0.00001 }, 1, 1.10001],
    [{ ...base, value: 1.2, step: 0.00001 }, 1, 1.20001],
    [{ ...base, value: 0.1, step: 0.2 }, 1, 0.3],
    [{ ...base, value: 1.123456, step: 0.01 }, 1, 1.133456],
    [{ ...base, value: null, step: 1 }, -1, -1],
    [{ ...base, value: 9.5, step: 1, max: 10 }, 1, 10],
    [{ ...base, value: 0.5, step: 1, min: 0 }, -1, 0],
  ])('%j stepped %d gives %d', (s, dir, out) => {
    expect(stepValue(s, dir as 1 | -1)).toBe(out)
  })

  test('ten steps at once for page keys', () => {
    expect(stepValue({ value: 1, step: 0.1 }, 1, 10)).toBe(2)
  })

  test.each([
    [{ value: 0, step: 1, min: 0 }, -1, false],
    [{ value: 0, step: 1, min: 0 }, 1, true],
    [{ value: null, step: 1, min: 0 }, -1, false],
    [{ value: 10, step: 1, max: 10 }, 1, false],
    [{ value: 5, step: 1, disabled: true }, 1, false],
    [{ value: 5, step: 1, readonly: true }, -1, false],
  ] as const)('canStep(%j, %d) is %s', (s, dir, out) => {
    expect(canStep(s as StepState, dir)).toBe(out)
  })

  test('sums are exact for the order dialog price step', () => {
    let v = 1.1
    for (let i = 0; i < 1000; i++) v = addExact(v, 0.00001)
    expect(v).toBe(1.11)
  })
})

describe('keys', () => {
  test.each([
    ['ArrowUp', {}, { kind: 'step', direction: 1, count: 1 }],
    ['ArrowDown', {}, { kind: 'step', direction: -1, count: 1 }],
    ['PageUp', {}, { kind: 'step', direction: 1, count: 10 }],
    ['PageDown', {}, { kind: 'step', direction: -1, count: 10 }],
    ['Home', { min: 2 }, { kind: 'set', value: 2 }],
    ['End', { max: 9 }, { kind: 'set', value: 9 }],
    ['Home', {}, null],
    ['End', {}, null],
    ['ArrowUp', { disabled: true }, null],
    ['x', {}, null],
  ])('%s with %j', (key, extra, action) => {
    expect(numberKeyAction(key, { value: 5, step: 1, ...extra })).toEqual(action)
  })
})

describe('hold to repeat', () => {
  beforeEach(() => { vi.useFakeTimers() })
  afterEach(() => { vi.useRealTimers() })

  test('one step at once, the next at 400 ms, then one every 80 ms until the bound', () => {
    let value = 0
    const max = 5
    const hold = createHoldRepeat()
    const tick = () => {
      if (value >= max) return false
      value += 1
      return true
    }
    hold.start(tick)
    expect(value).toBe(1)
    vi.advanceTimersByTime(399)
    expect(value).toBe(1)
    vi.advanceTimersByTime(1)
    expect(value).toBe(2)
    vi.advanceTimersByTime(79)
    expect(value).toBe(2)
    vi.advanceTimersByTime(1)
    expect(value).toBe(3)
    vi.advanceTimersByTime(80 * 10)
    expect(value).toBe(5)
    expect(hold.active).toBe(false)
  })

  test('stop ends both timers', () => {
    let n = 0
    const hold = createHoldRepeat()
    hold.start(() => { n++; return true })
    vi.advanceTimersByTime(200)
    hold.stop()
    vi.advanceTimersByTime(2000)
    expect(n).toBe(1)
    hold.start(() => { n++; return true })
    vi.advanceTimersByTime(400 + 80 * 3)
    hold.stop()
    vi.advanceTimersByTime(1000)
    expect(n).toBe(1 + 1 + 1 + 3)
  })
})
