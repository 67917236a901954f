// Texts and columns of the animated number.

export function formatAnimatedNumber(value: number, locale?: string, options?: Intl.NumberFormatOptions): string {
  if (locale === undefined && options === undefined) return String(value)
  return new Intl.NumberFormat(locale, options).format(value)
}

/** Decimals in the plain text of a number ("2.25" -> 2, "1e-7" -> 7). */
export function decimalsOf(value: number): number {
  const text = String(value)
  const exp = /e-(\d+)$/.exec(text)
  if (exp) return Number(exp[1]) + (text.split('e')[0]!.split('.')[1] ?? '').length
  return (text.split('.')[1] ?? '').length
}

/** The value shown at fraction t of a count: cubic ease-out, rounded like the new value. */
export function countFrame(from: number, to: number, t: number): number {
  if (t >= 1) return to
  const eased = 1 - (1 - Math.max(0, t)) ** 3
  const d = decimalsOf(to)
  return Number((from + (to - from) * eased).toFixed(Math.min(d, 20)))
}

export interface RollColumn {
  /** identity across changes */
  key: string
  char: string
  digit: number | null
}

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9'

/**
 * Splits a number text into columns keyed by place: integer digits by their
 * place from the separator, fraction digits by their position after it, other
 * characters by their order among the non-digits.
 */
export function rollColumns(text: string): RollColumn[] {
  const chars = Array.from(text)
  // The first "." is the separator; else the first "," between two digits.
  const dot = chars.indexOf('.')
  const sep = dot >= 0 ? dot : chars.findIndex((c, i) => c === ',' && isDigit(chars[i - 1]) && isDigit(chars[i + 1]))
  const end = sep >= 0 ? sep : chars.length
  let other = 0
  return chars.map((char, i) => {
    if (isDigit(char)) {
      const key = i < end ? `i${chars.slice(i + 1, end).filter(isDigit).length}` : `f${chars.slice(end + 1, i).filter(isDigit).length}`
      return { key, char, digit: Number(char) }
    }
    return { key: `o${other++}`, char, digit: null }
  })
}
