import { daysInMonth, type CalendarDate } from './calendarDate'

export type EditableType = 'year' | 'month' | 'day' | 'hour' | 'minute' | 'second' | 'dayPeriod'
export type SegmentType = EditableType | 'literal'

export interface DateSegment {
  type: SegmentType
  text?: string
  placeholder?: string
}

export interface TimeValue {
  hour: number
  minute: number
  second?: number
}

/** Editing state of a segmented field; hours are kept 0-23 whatever the clock. */
export interface SegmentState {
  values: Partial<Record<EditableType, number>>
  buffer: string
  /** Index into the editable segments. */
  focus: number
  pm: boolean
}

export interface SegmentConfig {
  segments: DateSegment[]
  hour12: boolean
}

export type SegmentAction =
  | { type: 'increment' }
  | { type: 'decrement' }
  | { type: 'digit'; digit: string }
  | { type: 'backspace' }
  | { type: 'focus'; index: number }
  | { type: 'next' }
  | { type: 'prev' }
  | { type: 'bufferTimeout' }
  | { type: 'period'; pm: boolean }

export interface SegmentResult {
  state: SegmentState
  /** Start (or restart) the 1000 ms buffer timer. */
  startTimer: boolean
  /** Focus left the field past its last or first segment. */
  leave?: 'next' | 'prev'
}

export const BUFFER_TIMEOUT_MS = 1000

export const editableSegments = (config: SegmentConfig) => config.segments.filter((s) => s.type !== 'literal')

export function emptyState(): SegmentState {
  return { values: {}, buffer: '', focus: 0, pm: false }
}

/** Displayed range of a segment (hours 1-12 on a 12-hour clock). */
export function segmentRange(type: EditableType, values: SegmentState['values'], hour12: boolean): [number, number] {
  switch (type) {
    case 'year': return [1, 9999]
    case 'month': return [1, 12]
    case 'day': {
      const month = values.month
      // Without a year, allow 29 February.
      return [1, month ? daysInMonth(values.year ?? 2000, month) : 31]
    }
    case 'hour': return hour12 ? [1, 12] : [0, 23]
    case 'minute':
    case 'second': return [0, 59]
    case 'dayPeriod': return [0, 1]
  }
}

const clamp = (n: number, [min, max]: [number, number]) => Math.min(max, Math.max(min, n))

function displayed(type: EditableType, state: SegmentState, hour12: boolean): number | undefined {
  const v = state.values[type]
  if (v === undefined) return undefined
  if (type === 'hour' && hour12) return v % 12 === 0 ? 12 : v % 12
  return v
}

function store(type: EditableType, shown: number, state: SegmentState, hour12: boolean): SegmentState {
  const values = { ...state.values }
  if (type === 'hour' && hour12) values.hour = (shown % 12) + (state.pm ? 12 : 0)
  else values[type] = shown
  // A shorter month (or a non-leap February) lowers the day to its last.
  if ((type === 'year' || type === 'month') && values.day !== undefined && values.month !== undefined) {
    values.day = Math.min(values.day, daysInMonth(values.year ?? 2000, values.month))
  }
  return { ...state, values }
}

function setPeriod(state: SegmentState, pm: boolean): SegmentState {
  if (state.pm === pm) return state
  const values = { ...state.values }
  if (values.hour !== undefined) values.hour = (values.hour + 12) % 24
  return { ...state, pm, values }
}

export function reduceSegments(config: SegmentConfig, state: SegmentState, action: SegmentAction): SegmentResult {
  const editable = editableSegments(config)
  const current = editable[state.focus]?.type as EditableType | undefined
  const done = (s: SegmentState, startTimer = false, leave?: 'next' | 'prev'): SegmentResult => ({ state: s, startTimer, leave })
  const move = (s: SegmentState, by: 1 | -1): SegmentResult => {
    const target = s.focus + by
    if (target < 0) return done({ ...s, buffer: '' }, false, 'prev')
    if (target >= editable.length) return done({ ...s, buffer: '' }, false, 'next')
    return done({ ...s, focus: target, buffer: '' })
  }

  switch (action.type) {
    case 'focus':
      return done({ ...state, focus: Math.max(0, Math.min(editable.length - 1, action.index)), buffer: '' })
    case 'next':
      return move(state, 1)
    case 'prev':
      return move(state, -1)
    case 'bufferTimeout':
      return done({ ...state, buffer: '' })
    case 'period':
      return done(setPeriod(state, action.pm))
  }
  if (!current) return done(state)

  if (current === 'dayPeriod') {
    if (action.type === 'increment' || action.type === 'decrement') return done(setPeriod(state, !state.pm))
    return done(state)
  }

  const range = segmentRange(current, state.values, config.hour12)
  switch (action.type) {
    case 'increment':
    case 'decrement': {
      const [min, max] = range
      const shown = displayed(current, state, config.hour12)
      let next: number
      if (action.type === 'increment') next = shown === undefined ? min + 1 : shown >= max ? min : shown + 1
      else next = shown === undefined ? max - 1 : shown <= min ? max : shown - 1
      if (next > max) next = min
      if (next < min) next = max
      return done(store(current, next, { ...state, buffer: '' }, config.hour12))
    }
    case 'backspace': {
      const values = { ...state.values }
      delete values[current]
      return done({ ...state, values, buffer: '' })
    }
    case 'digit': {
      if (!/^\d$/.test(action.digit)) return done(state)
      const buffer = state.buffer + action.digit
      const n = Number(buffer)
      const complete = current === 'year' ? buffer.length >= 4 : buffer.length >= 2 || n * 10 > range[1]
      const stored = store(current, clamp(n, range), state, config.hour12)
      // A complete number moves on; on the last segment the focus stays.
      if (complete) return done({ ...stored, buffer: '', focus: Math.min(stored.focus + 1, editable.length - 1) })
      return done({ ...stored, buffer }, true)
    }
  }
}

/** True when every editable segment but the day period holds a number. */
export function isComplete(config: SegmentConfig, state: SegmentState): boolean {
  return editableSegments(config).every((s) => s.type === 'dayPeriod' || state.values[s.type as EditableType] !== undefined)
}

export function isAllEmpty(config: SegmentConfig, state: SegmentState): boolean {
  return editableSegments(config).every((s) => s.type === 'dayPeriod' || state.values[s.type as EditableType] === undefined)
}

export function dateFromSegments(config: SegmentConfig, state: SegmentState, now: Date = new Date()): CalendarDate | null {
  if (!isComplete(config, state)) return null
  const v = state.values
  const hasDay = editableSegments(config).some((s) => s.type === 'day')
  const hasMonth = editableSegments(config).some((s) => s.type === 'month')
  return { year: v.year!, month: hasMonth ? v.month! : now.getMonth() + 1, day: hasDay ? v.day! : 1 }
}

export function timeFromSegments(config: SegmentConfig, state: SegmentState): TimeValue | null {
  if (!isComplete(config, state)) return null
  const v = state.values
  const withSeconds = editableSegments(config).some((s) => s.type === 'second')
  return withSeconds ? { hour: v.hour!, minute: v.minute!, second: v.second! } : { hour: v.hour!, minute: v.minute! }
}

export function stateFromDate(d: CalendarDate | null, focus = 0): SegmentState {
  return d ? { values: { year: d.year, month: d.month, day: d.day }, buffer: '', focus, pm: false } : { ...emptyState(), focus }
}

export function stateFromTime(t: TimeValue | null, focus = 0): SegmentState {
  if (!t) return { ...emptyState(), focus }
  const values: SegmentState['values'] = { hour: t.hour, minute: t.minute }
  if (t.second !== undefined) values.second = t.second
  return { values, buffer: '', focus, pm: t.hour >= 12 }
}

/** Text of a segment: zero-padded number, or its placeholder while empty. */
export function segmentText(seg: DateSegment, state: SegmentState, hour12: boolean): string {
  if (seg.type === 'literal') return seg.text ?? ''
  if (seg.type === 'dayPeriod') return state.pm ? 'PM' : 'AM'
  const shown = displayed(seg.type, state, hour12)
  if (shown === undefined) return seg.placeholder ?? ''
  return String(shown).padStart(seg.type === 'year' ? 4 : 2, '0')
}

/** Date segments in the locale's order (15 January 2000 formatted by the platform). */
export function dateSegmentsForLocale(
  locale: string, granularity: 'day' | 'month' | 'year', fallback: 'ymd' | 'mdy',
  placeholders: { year?: string; month?: string; day?: string } = {},
): DateSegment[] {
  const ph = { year: placeholders.year ?? 'yyyy', month: placeholders.month ?? 'mm', day: placeholders.day ?? 'dd' }
  const keep = (t: string) => t === 'year' || (t === 'month' && granularity !== 'year') || (t === 'day' && granularity === 'day')
  try {
    const opts: Intl.DateTimeFormatOptions = { year: 'numeric', timeZone: 'UTC' }
    if (granularity !== 'year') opts.month = '2-digit'
    if (granularity === 'day') opts.day = '2-digit'
    const parts = new Intl.DateTimeFormat(locale, opts).formatToParts(new Date(Date.UTC(2000, 0, 15)))
    const out: DateSegment[] = []
    for (const p of parts) {
      if (p.type === 'year' || p.type === 'month' || p.type === 'day') out.push({ type: p.type, placeholder: ph[p.type] })
      else if (p.type === 'literal') out.push({ type: 'literal', text: p.value })
    }
    if (out.some((s) => s.type === 'year')) return out
  } catch {
    // the fixed order below
  }
  const order: ('year' | 'month' | 'day')[] = fallback === 'ymd' ? ['year', 'month', 'day'] : ['month', 'day', 'year']
  const kept = order.filter(keep)
  return kept.flatMap((t, i) => (i === 0 ? [{ type: t, placeholder: ph[t] }] : [{ type: 'literal' as const, text: '/' }, { type: t, placeholder: ph[t] }]))
}

export function timeSegments(hour12: boolean, granularity: 'minute' | 'second'): DateSegment[] {
  const segs: DateSegment[] = [
    { type: 'hour', placeholder: hour12 ? 'hh' : 'HH' },
    { type: 'literal', text: ':' },
    { type: 'minute', placeholder: 'mm' },
  ]
  if (granularity === 'second') segs.push({ type: 'literal', text: ':' }, { type: 'second', placeholder: 'ss' })
  if (hour12) segs.push({ type: 'literal', text: ' ' }, { type: 'dayPeriod', placeholder: 'AM' })
  return segs
}
