// Pure rules of the content and status components, kept apart so they are
// easy to check on their own.
import type { KitColor } from '../shared/types'
import { pageLocale } from '../format/locale'

/** Share of the range in percent, the value clamped into it. */
export function rangeShare(value: number, min: number, max: number): number {
  if (!(max > min)) return 0
  const v = Math.min(max, Math.max(min, value))
  return ((v - min) / (max - min)) * 100
}

/** Value text of meters and bars: the formatted value, else the rounded share with "%". */
export function valueText(value: number, share: number, formatOptions?: Intl.NumberFormatOptions): string {
  if (formatOptions) return new Intl.NumberFormat(pageLocale(), formatOptions).format(value)
  return `${Math.round(share)}%`
}

/** Colour of a meter with automatic colouring. */
export function meterAutoColor(
  value: number,
  min: number,
  max: number,
  low?: number,
  high?: number,
  optimum?: number,
): KitColor {
  const range = max - min
  const lo = low ?? min + range * 0.25
  const hi = high ?? min + range * 0.75
  const opt = optimum ?? max
  if (opt >= hi) {
    if (value >= hi) return 'success'
    if (value >= lo) return 'warning'
    return 'danger'
  }
  if (value <= lo) return 'success'
  if (value <= hi) return 'warning'
  return 'danger'
}

/** Text of a badge, or null when it is hidden because of a zero. */
export function badgeText(content: string | number | undefined, max?: number): string {
  if (content === undefined || content === null) return ''
  const n = typeof content === 'number' ? content : content.trim() !== '' ? Number(content) : NaN
  if (max !== undefined && Number.isFinite(n) && n > max) return `${max}+`
  return String(content)
}

export function isZeroContent(content: string | number | undefined): boolean {
  return content === 0 || content === '0'
}

/** Upper-cased first letters of the first two words. */
export function initialsOf(name: string | undefined): string {
  if (!name) return ''
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => Array.from(w)[0]!.toUpperCase())
    .join('')
}

/** Index a carousel goes to: wrapped with loop, else clamped to 0..last. */
export function carouselTarget(index: number, slides: number, slidesPerView: number, loop: boolean): number {
  const last = carouselLastIndex(slides, slidesPerView)
  if (loop) {
    if (index < 0) return last
    if (index > last) return 0
    return index
  }
  return Math.min(last, Math.max(0, index))
}

export function carouselLastIndex(slides: number, slidesPerView: number): number {
  return Math.max(0, slides - Math.max(1, Math.floor(slidesPerView)))
}

export type ScrollAxisFade = { start: boolean; end: boolean }

/** Fade flags of one axis from its scroll metrics. */
export function axisFade(scroll: number, scrollLength: number, visibleLength: number, offset: number): ScrollAxisFade {
  return { start: scroll > offset, end: scroll < scrollLength - visibleLength - offset }
}

/** Mask gradient of one axis, or '' when neither edge fades. */
export function axisMask(fade: ScrollAxisFade, size: number, direction: 'to bottom' | 'to right'): string {
  if (fade.start && fade.end)
    return `linear-gradient(${direction}, transparent, #000 ${size}px, #000 calc(100% - ${size}px), transparent)`
  if (fade.start) return `linear-gradient(${direction}, transparent, #000 ${size}px)`
  if (fade.end) return `linear-gradient(${direction}, #000 calc(100% - ${size}px), transparent)`
  return ''
}

export type StepState = 'completed' | 'active' | 'upcoming'

export function stepState(index: number, current: number): StepState {
  if (index < current) return 'completed'
  if (index === current) return 'active'
  return 'upcoming'
}

/** Connector look after a step: solid colour, gradient to the border colour, or the border colour. */
export function connectorKind(index: number, current: number): 'color' | 'gradient' | 'border' {
  if (stepState(index, current) !== 'completed') return 'border'
  return stepState(index + 1, current) === 'upcoming' ? 'gradient' : 'color'
}

export interface NavPoint {
  x: number
  y: number
}

/** Guide path through the row centres of the timeline navigation. */
export function navGuidePath(points: NavPoint[]): string {
  if (points.length === 0) return ''
  let d = `M ${points[0]!.x} ${points[0]!.y}`
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1]!
    const b = points[i]!
    const midY = (a.y + b.y) / 2
    if (a.x !== b.x) {
      d += ` C ${a.x} ${midY} ${b.x} ${midY} ${b.x} ${b.y}`
    } else {
      const k = Math.min(12, 0.2 * Math.abs(b.y - a.y))
      d += ` C ${a.x} ${a.y + k} ${b.x} ${b.y - k} ${b.x} ${b.y}`
    }
  }
  return d
}

/** Gradient stops (offset percent, colour) around the active position p. */
export function navGradientStops(p: number | undefined): Array<{ offset: number; color: 'border' | 'accent60' | 'accent' }> {
  const at = p ?? 50
  const clamp = (v: number) => Math.min(100, Math.max(0, v))
  return [
    { offset: clamp(at - 8), color: 'border' },
    { offset: clamp(at - 3), color: 'accent60' },
    { offset: clamp(at), color: 'accent' },
    { offset: clamp(at + 3), color: 'accent60' },
    { offset: clamp(at + 8), color: 'border' },
  ]
}

export interface AccordionItemLayout {
  marginTop: boolean
  marginBottom: boolean
  roundTop: boolean
  roundBottom: boolean
  /** Top border drawn (inner borders of a closed run are dropped). */
  borderTop: boolean
  /** A divider line above this closed item, after another closed one. */
  divider: boolean
}

/** Card grouping: the open item stands apart; each run of closed items forms one card. */
export function accordionItemLayout(index: number, count: number, openIndex: number): AccordionItemLayout {
  const isOpen = index === openIndex
  const first = index === 0
  const last = index === count - 1
  if (isOpen)
    return { marginTop: !first, marginBottom: !last, roundTop: true, roundBottom: true, borderTop: true, divider: false }
  const afterOpen = index - 1 === openIndex
  const beforeOpen = index + 1 === openIndex
  const startsRun = first || afterOpen
  return {
    marginTop: false,
    marginBottom: false,
    roundTop: startsRun,
    roundBottom: last || beforeOpen,
    borderTop: startsRun,
    divider: !startsRun,
  }
}
