import { hexToHsv, hsvToHex, type HsvaColor } from '@/kit'
import type { ConfigField } from './definition'
import { indicatorOf } from './registry'

export type { ConfigField } from './definition'

/** The settings offered for an indicator id; none for an unknown one. */
export const fieldsFor = (id: string | undefined): readonly ConfigField[] => (id ? indicatorOf(id)?.fields ?? [] : [])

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
