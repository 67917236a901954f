/** A text the stepper can read as a number: finite and not empty. */
export function readNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined
  if (typeof value !== 'string' || value.trim() === '') return undefined
  const n = Number(value)
  return Number.isFinite(n) ? n : undefined
}

export function clampNumber(value: number, min: number, max: number): number {
  return Math.min(Math.max(value, min), max)
}

export function roundTo(value: number, decimals: number): number {
  return Number(value.toFixed(Math.max(0, Math.min(20, decimals))))
}

export interface StepperLimits {
  decimals: number
  step: number
  min: number
  max: number
  placeholder: string
  startFromPlaceholder: boolean
}

/** The value the buttons count from when the model holds none. */
export function stepperBase(o: StepperLimits): number {
  return o.startFromPlaceholder ? (readNumber(o.placeholder) ?? 0) : 0
}

export function stepperCurrent(model: unknown, o: StepperLimits): number {
  const n = readNumber(model)
  return n === undefined || n === 0 ? stepperBase(o) : n
}

/** What a keystroke emits; undefined for a text that is not (yet) a number. Limits wait for the edit to end. */
export function typedValue(text: string): number | undefined {
  if (text === '' || text === '-') return 0
  return readNumber(text)
}

/** What leaving the box emits. */
export function committedValue(text: string, o: StepperLimits): number | undefined {
  if (text === '' || text === '-') return o.min
  const n = readNumber(text)
  return n === undefined ? undefined : roundTo(clampNumber(n, o.min, o.max), o.decimals)
}

export function steppedValue(model: unknown, direction: 1 | -1, o: StepperLimits): number {
  const n = readNumber(model)
  const from = (n === undefined || n === 0) && o.startFromPlaceholder ? stepperBase(o) : stepperCurrent(model, o)
  return roundTo(clampNumber(from + direction * o.step, o.min, o.max), o.decimals)
}
