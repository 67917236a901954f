import { hexToHsv, hsvToHex, type HsvaColor } from '@/kit'

export type ConfigField =
  | { key: string; label: string; kind: 'number'; default: number; min: number; max: number; step?: number; hint?: string }
  | { key: string; label: string; kind: 'color'; default: string }
  | { key: string; label: string; kind: 'checkbox'; default: boolean }

const num = (key: string, label: string, d: number, min: number, max: number, extra: { step?: number; hint?: string } = {}): ConfigField => ({
  key, label, kind: 'number', default: d, min, max, ...extra,
})
const color = (key: string, label: string, d: string): ConfigField => ({ key, label, kind: 'color', default: d })
const check = (key: string, label: string): ConfigField => ({ key, label, kind: 'checkbox', default: true })

const line = (period: number, c: string) => [num('period', 'Period', period, 1, 200), color('color', 'Color', c), num('lineWidth', 'Line Width', 2, 1, 5)]

/** The settings offered per indicator id. */
export const INDICATOR_FIELDS: Readonly<Record<string, readonly ConfigField[]>> = {
  sma: line(20, '#2196F3'),
  ema: line(12, '#4CAF50'),
  wma: line(20, '#9C27B0'),
  rsi: line(14, '#E91E63'),
  atr: line(14, '#00BCD4'),
  macd: [num('fastPeriod', 'Fast Period', 12, 1, 50), num('slowPeriod', 'Slow Period', 26, 1, 100), num('signalPeriod', 'Signal Period', 9, 1, 50)],
  stochastic: [num('kPeriod', 'K Period', 14, 1, 50), num('dPeriod', 'D Period', 3, 1, 50)],
  bollinger: [num('period', 'Period', 20, 1, 200), num('stdDev', 'Standard Deviation', 2, 1, 5, { step: 0.1 })],
  volume: [color('colorUp', 'Up Color', '#26a69a'), color('colorDown', 'Down Color', '#ef5350')],
  obv: [color('color', 'Color', '#673AB7'), num('lineWidth', 'Line Width', 2, 1, 5)],
  sessions: [check('showAsian', 'Show Asian Session'), check('showEuropean', 'Show European Session'), check('showNorthAmerican', 'Show North American Session')],
  volumeProfile: [
    num('rowSize', 'Row Size', 24, 10, 100, { hint: 'Number of price levels to display' }),
    num('width', 'Width', 15, 5, 50, { hint: 'Width of the profile bars' }),
  ],
}

export const fieldsFor = (id: string | undefined): readonly ConfigField[] => (id ? INDICATOR_FIELDS[id] ?? [] : [])

/** Every field at its default; colours as "#" and six upper-case hex digits. */
export function defaultConfig(id: string | undefined): Record<string, number | string | boolean> {
  const out: Record<string, number | string | boolean> = {}
  for (const f of fieldsFor(id)) out[f.key] = f.kind === 'color' ? f.default.toUpperCase() : f.default
  return out
}

/** A colour value for the picker: hue in degrees, saturation and value in percent; a text that is no colour is black. */
export const colourToHsv = (text: string): HsvaColor => hexToHsv(text.trim(), 1) ?? { h: 0, s: 0, v: 0, a: 1 }

/** The picker's colour back as "#" and six upper-case hex digits. */
export const hsvToColour = (c: HsvaColor): string => hsvToHex(c.h, c.s, c.v).toUpperCase()
