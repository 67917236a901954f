import { dateSegmentsForLocale, segmentOrderFromPattern, type DateSegment } from './logic'

const PLACEHOLDERS = { year: 'yyyy', month: 'mm', day: 'dd' } as const

/** Segments of a date picker: the display pattern's order when given, else the locale's. */
export function datePickerSegments(locale: string, displayFormat?: string): DateSegment[] {
  if (displayFormat) {
    return segmentOrderFromPattern(displayFormat).map((p) =>
      p.type === 'literal' ? { type: 'literal' as const, text: p.text } : { type: p.type, placeholder: PLACEHOLDERS[p.type] })
  }
  return dateSegmentsForLocale(locale, 'day', 'mdy')
}
