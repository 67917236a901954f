// Pure rules of the number field: shown text, typing, clamping, stepping and
// the press-and-hold repeat.

export interface NumberBounds {
  min?: number
  max?: number
}

export function clampNumber(value: number, { min, max }: NumberBounds): number {
  let v = value
  if (min !== undefined && min !== null && v < min) v = min
  if (max !== undefined && max !== null && v > max) v = max
  return v
}

/** Decimal places of a number as written, exponent forms included (1e-7 -> 7). */
export function decimalsOf(n: number): number {
  if (!Number.isFinite(n)) return 0
  const text = String(Math.abs(n)).toLowerCase()
  const [mantissa, exp] = text.split('e')
  const frac = mantissa.split('.')[1]?.length ?? 0
  const e = exp ? Number(exp) : 0
  return Math.max(0, frac - e)
}

/**
 * value + delta rounded to the decimals of the operands, so binary floating
 * point leaves no tail (1.1 + 0.00001 is 1.10001, not 1.1000100000000002).
 */
export function addExact(value: number, delta: number): number {
  const places = Math.min(15, Math.max(decimalsOf(value), decimalsOf(delta)))
  return Number((value + delta).toFixed(places))
}

export function formatNumberText(
  value: number | null | undefined,
  formatOptions?: Intl.NumberFormatOptions,
  locale = 'en-US',
): string {
  if (value === null || value === undefined || Number.isNaN(value)) return ''
  if (formatOptions) return new Intl.NumberFormat(locale, formatOptions).format(value)
  return String(value)
}

export type TypedResult = { kind: 'empty' } | { kind: 'value'; value: number } | { kind: 'ignore' }

/** Reads typed text: empty or a lone minus clears; other characters than 0-9 . - are dropped. */
export function parseTypedNumber(text: string): TypedResult {
  if (text === '' || text === '-') return { kind: 'empty' }
  const cleaned = text.replace(/[^0-9.-]/g, '')
  if (cleaned === '' || cleaned === '-' || cleaned === '.') return { kind: 'ignore' }
  const n = Number(cleaned)
  if (!Number.isFinite(n)) return { kind: 'ignore' }
  return { kind: 'value', value: n }
}

export interface StepState extends NumberBounds {
  value: number | null
  step: number
  disabled?: boolean
  readonly?: boolean
}

export function canStep(s: StepState, direction: 1 | -1): boolean {
  if (s.disabled || s.readonly) return false
  const current = s.value ?? 0
  if (direction < 0) return s.min === undefined || s.min === null || current > s.min
  return s.max === undefined || s.max === null || current < s.max
}

/** One or more steps in a direction from the current value (null counts as 0), clamped. */
export function stepValue(s: StepState, direction: 1 | -1, count = 1): number {
  const delta = direction * s.step * count
  return clampNumber(addExact(s.value ?? 0, delta), s)
}

export type NumberKeyAction =
  | { kind: 'step'; direction: 1 | -1; count: number }
  | { kind: 'set'; value: number }
  | null

export function numberKeyAction(key: string, s: StepState): NumberKeyAction {
  if (s.disabled || s.readonly) return null
  switch (key) {
    case 'ArrowUp': return { kind: 'step', direction: 1, count: 1 }
    case 'ArrowDown': return { kind: 'step', direction: -1, count: 1 }
    case 'PageUp': return { kind: 'step', direction: 1, count: 10 }
    case 'PageDown': return { kind: 'step', direction: -1, count: 10 }
    case 'Home': return s.min !== undefined && s.min !== null ? { kind: 'set', value: s.min } : null
    case 'End': return s.max !== undefined && s.max !== null ? { kind: 'set', value: s.max } : null
    default: return null
  }
}

export const HOLD_DELAY_MS = 400
export const HOLD_PERIOD_MS = 80

/**
 * Press and hold: one step at once, the next 400 ms later, then one every
 * 80 ms while `tick` reports the step was still possible.
 */
export function createHoldRepeat() {
  let delay: ReturnType<typeof setTimeout> | null = null
  let period: ReturnType<typeof setInterval> | null = null

  function stop() {
    if (delay !== null) clearTimeout(delay)
    if (period !== null) clearInterval(period)
    delay = null
    period = null
  }

  function start(tick: () => boolean) {
    stop()
    if (!tick()) return
    delay = setTimeout(() => {
      delay = null
      if (!tick()) return
      period = setInterval(() => {
        if (!tick()) stop()
      }, HOLD_PERIOD_MS)
    }, HOLD_DELAY_MS)
  }

  return { start, stop, get active() { return delay !== null || period !== null } }
}
