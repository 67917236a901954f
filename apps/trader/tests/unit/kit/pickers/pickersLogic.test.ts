import { describe, expect, it } from 'vitest'
import {
  buildMonthGrid, weekStartForLocale, weekdayNames, hour12ForLocale, formatDatePattern, parseDatePattern, expandTwoDigitYear,
  reduceSegments, emptyState, dateFromSegments, timeFromSegments, segmentText, timeSegments, dateSegmentsForLocale, isAllEmpty,
  hexToHsv, hsvToHex, hsvToHsl, hsvaToHslaText, expandShortHex, sliderValueFromFraction, areaValueFromFractions, channelOutput, yearGrid,
  type SegmentAction, type SegmentConfig, type SegmentState, type DateSegment,
} from '@/kit/pickers/logic'

const ymd: DateSegment[] = [
  { type: 'year', placeholder: 'yyyy' }, { type: 'literal', text: '-' },
  { type: 'month', placeholder: 'mm' }, { type: 'literal', text: '-' }, { type: 'day', placeholder: 'dd' },
]
const dateCfg: SegmentConfig = { segments: ymd, hour12: false }

function run(config: SegmentConfig, actions: (SegmentAction | string)[], start: SegmentState = emptyState()) {
  let state = start
  const timers: boolean[] = []
  for (const a of actions) {
    const action: SegmentAction = typeof a === 'string' ? (/^\d$/.test(a) ? { type: 'digit', digit: a } : { type: a } as SegmentAction) : a
    const r = reduceSegments(config, state, action)
    state = r.state
    timers.push(r.startTimer)
  }
  return { state, timers }
}

describe('segment editing', () => {
  it('collects four year digits, then moves to the month', () => {
    const { state } = run(dateCfg, ['2', '0', '2', '4'])
    expect(state.values.year).toBe(2024)
    expect(state.focus).toBe(1)
  })

  const digits: [string, string[], number | undefined, number, boolean][] = [
    // name, digits typed into the month, stored month, focus after, waiting for more
    ['3 completes at once', ['3'], 3, 2, false],
    ['1 waits for a second digit', ['1'], 1, 1, true],
    ['1 then 2 gives 12', ['1', '2'], 12, 2, false],
    ['0 then 7 gives 7', ['0', '7'], 7, 2, false],
    ['1 then 9 clamps to 12', ['1', '9'], 12, 2, false],
  ]
  it.each(digits)('month: %s', (_, typed, month, focus, waits) => {
    const { state, timers } = run(dateCfg, [{ type: 'focus', index: 1 }, ...typed])
    expect(state.values.month).toBe(month)
    expect(state.focus).toBe(focus)
    expect(timers[timers.length - 1]).toBe(waits)
  })

  it('starts a new number after the buffer times out', () => {
    const { state } = run(dateCfg, [{ type: 'focus', index: 1 }, '1', 'bufferTimeout', '1'])
    expect(state.values.month).toBe(1)
    expect(state.buffer).toBe('1')
  })

  const steps: [string, SegmentConfig, (SegmentAction | string)[], Record<string, number>][] = [
    ['Up on an empty month gives 2', dateCfg, [{ type: 'focus', index: 1 }, 'increment'], { month: 2 }],
    ['Down on an empty month gives 11', dateCfg, [{ type: 'focus', index: 1 }, 'decrement'], { month: 11 }],
    ['Up on an empty day gives 2', dateCfg, [{ type: 'focus', index: 2 }, 'increment'], { day: 2 }],
    ['month wraps past 12', dateCfg, [{ type: 'focus', index: 1 }, '1', '2', { type: 'focus', index: 1 }, 'increment'], { month: 1 }],
    ['day 31 in February 2023 becomes 28', dateCfg, ['2', '0', '2', '3', '0', '1', '3', '1', { type: 'focus', index: 1 }, 'increment'], { year: 2023, month: 2, day: 28 }],
    ['Down on an empty 12-hour hour gives 11', { segments: timeSegments(true, 'minute'), hour12: true }, ['decrement'], { hour: 11 }],
    ['Down on an empty 24-hour hour gives 22', { segments: timeSegments(false, 'minute'), hour12: false }, ['decrement'], { hour: 22 }],
  ]
  it.each(steps)('%s', (_, cfg, actions, want) => {
    expect(run(cfg, actions).state.values).toMatchObject(want)
  })

  it('keeps 12-hour input and the day period consistent', () => {
    const cfg: SegmentConfig = { segments: timeSegments(true, 'minute'), hour12: true }
    let { state } = run(cfg, ['1', '2', '3', '0'])
    expect(state.values).toEqual({ hour: 0, minute: 30 }) // 12 AM
    expect(segmentText(cfg.segments[0]!, state, true)).toBe('12')
    state = run(cfg, [{ type: 'focus', index: 2 }, 'increment'], state).state
    expect(state.values.hour).toBe(12)
    expect(segmentText(cfg.segments[4]!, state, true)).toBe('PM')
    state = run(cfg, [{ type: 'focus', index: 0 }, '3'], state).state
    expect(state.values.hour).toBe(15)
    expect(timeFromSegments(cfg, state)).toEqual({ hour: 15, minute: 30 })
    state = run(cfg, [{ type: 'period', pm: false }], state).state
    expect(state.values.hour).toBe(3)
  })

  it('builds values only when complete and empties on backspace', () => {
    let { state } = run(dateCfg, ['2', '0', '2', '4', '0', '5', '0', '9'])
    expect(dateFromSegments(dateCfg, state)).toEqual({ year: 2024, month: 5, day: 9 })
    expect(segmentText(ymd[2]!, state, false)).toBe('05')
    state = run(dateCfg, ['backspace'], state).state
    expect(dateFromSegments(dateCfg, state)).toBeNull()
    expect(segmentText(ymd[4]!, state, false)).toBe('dd')
    state = run(dateCfg, [{ type: 'focus', index: 0 }, 'backspace', { type: 'focus', index: 1 }, 'backspace'], state).state
    expect(isAllEmpty(dateCfg, state)).toBe(true)
  })

  it('fills month and year granularities with day 1 and the current month', () => {
    const yearOnly: SegmentConfig = { segments: [{ type: 'year' }], hour12: false }
    const { state } = run(yearOnly, ['1', '9', '9', '9'])
    expect(dateFromSegments(yearOnly, state, new Date(2026, 11, 15))).toEqual({ year: 1999, month: 12, day: 1 })
  })

  it('orders date segments by locale, cut to the granularity', () => {
    expect(dateSegmentsForLocale('en-US', 'day', 'mdy').filter((s) => s.type !== 'literal').map((s) => s.type)).toEqual(['month', 'day', 'year'])
    expect(dateSegmentsForLocale('de-DE', 'day', 'ymd').filter((s) => s.type !== 'literal').map((s) => s.type)).toEqual(['day', 'month', 'year'])
    expect(dateSegmentsForLocale('en-US', 'month', 'mdy').filter((s) => s.type !== 'literal').map((s) => s.type)).toEqual(['month', 'year'])
  })
})

describe('calendar', () => {
  it('has 42 cells with the neighbouring months around', () => {
    const march = buildMonthGrid(2026, 3, 0)
    expect(march).toHaveLength(42)
    expect(march[0]).toEqual({ date: { year: 2026, month: 3, day: 1 }, isOutsideMonth: false })
    expect(march.slice(-11).map((c) => c.date.day)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])
    const mondayFirst = buildMonthGrid(2026, 3, 1)
    expect(mondayFirst.slice(0, 7).map((c) => c.date.day)).toEqual([23, 24, 25, 26, 27, 28, 1])
    expect(buildMonthGrid(2026, 1, 0)[0]!.date).toEqual({ year: 2025, month: 12, day: 28 })
  })

  it('starts weeks by locale', () => {
    expect(weekStartForLocale('en-US')).toBe(0)
    expect(weekdayNames('en-US', 0)[0]).toBe('Su')
    expect(weekStartForLocale('ar-SA', false)).toBe(6)
    expect(weekStartForLocale('es-ES', false)).toBe(1)
    expect(weekStartForLocale('not a locale!')).toBe(1)
    expect(hour12ForLocale('en-US')).toBe(true)
    expect(hour12ForLocale('de-DE')).toBe(false)
    expect(yearGrid(2026)).toEqual([2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029, 2030, 2031, 2032])
  })
})

describe('date patterns', () => {
  it('writes and reads tokens', () => {
    expect(formatDatePattern({ year: 1999, month: 5, day: 1 }, 'YY-MM-DD')).toBe('99-05-01')
    expect(formatDatePattern({ year: 2024, month: 5, day: 1 }, 'D/M/YYYY')).toBe('1/5/2024')
    expect(parseDatePattern('1/5/2024', 'D/M/YYYY')).toEqual({ year: 2024, month: 5, day: 1 })
    expect(parseDatePattern('2024-13-01', 'YYYY-MM-DD')).toBeNull()
    expect(parseDatePattern('2024-1-01', 'YYYY-MM-DD')).toBeNull()
  })

  it('reads two-digit years into the nearest century and refuses impossible dates', () => {
    expect(parseDatePattern('99-05-01', 'YY-MM-DD', 2026)).toEqual({ year: 1999, month: 5, day: 1 })
    expect(parseDatePattern('30-05-01', 'YY-MM-DD', 2026)).toEqual({ year: 2030, month: 5, day: 1 })
    expect(expandTwoDigitYear(75, 2026)).toBe(2075)
    expect(expandTwoDigitYear(77, 2026)).toBe(1977)
    expect(parseDatePattern('31/02/2024', 'DD/MM/YYYY')).toBeNull()
    expect(parseDatePattern('29/02/2024', 'DD/MM/YYYY')).toEqual({ year: 2024, month: 2, day: 29 })
  })
})

describe('colour maths', () => {
  it('converts between HSV, HSL and hex', () => {
    expect(hsvToHex(0, 0, 100)).toBe('#ffffff')
    expect(hsvToHex(0, 100, 100)).toBe('#ff0000')
    expect(hsvToHex(220, 80, 80)).toBe('#295fcc')
    expect(hsvToHsl(0, 100, 100)).toEqual({ h: 0, s: 100, l: 50 })
    expect(hsvToHsl(0, 0, 100).s).toBe(0)
    expect(hsvaToHslaText({ h: 220, s: 80, v: 80, a: 0.5 })).toBe('hsla(220, 66.7%, 48.0%, 0.5)')
    expect(hexToHsv('#ff0000')).toEqual({ h: 0, s: 100, v: 100, a: 1 })
    expect(hexToHsv('#295fcc', 0.3)).toEqual({ h: 220, s: 80, v: 80, a: 0.3 })
    expect(hexToHsv('#12')).toBeNull()
    expect(hexToHsv(expandShortHex('#0f0'))).toEqual({ h: 120, s: 100, v: 100, a: 1 })
  })

  it('maps pointer fractions to values', () => {
    expect(sliderValueFromFraction('hue', 0.5)).toBe(180)
    expect(sliderValueFromFraction('alpha', 0.456)).toBe(0.46)
    expect(sliderValueFromFraction('red', 2)).toBe(255)
    expect(areaValueFromFractions(0, 0)).toEqual({ x: 0, y: 100 })
    expect(areaValueFromFractions(1.2, 0.25)).toEqual({ x: 100, y: 75 })
    expect(channelOutput('alpha', 0.456)).toBe('46%')
    expect(channelOutput('hue', 12.6)).toBe('13°')
  })
})
