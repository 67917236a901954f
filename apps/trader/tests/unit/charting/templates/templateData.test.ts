import { describe, expect, it } from 'vitest'
import { drawingsRange } from '@/charting/templates/useChartState'
import { readTemplateData } from '@/charting/templates/validate'
import { templateAge } from '@/charting/templates/templateAge'

const line = (a: number, b: number) => ({ id: 'trendLine_1_a', type: 'trendLine', style: {}, points: [{ time: a, price: 1.1 }, { time: b, price: 1.2 }] })
const state = (extra: Record<string, unknown>) => ({ version: 1, indicators: [], drawings: [], settings: { timeframe: '1h' }, ...extra })

describe('reading a saved chart state', () => {
  it('keeps a sound state as it is', () => {
    const preview = 'data:image/jpeg;base64,/9j/4AAQSkZJRg=='
    expect(readTemplateData(state({ indicators: [{ type: 'rsi', enabled: true, options: { period: 14 } }], drawings: [line(10, 20)], preview }))).toEqual({
      version: 1,
      indicators: [{ type: 'rsi', enabled: true, options: { period: 14 } }],
      drawings: [line(10, 20)],
      settings: { chartType: 'candlestick', timeframe: '1h', gridVisible: true, theme: 'dark' },
      preview,
    })
  })

  it.each([
    ['a period above its bound', { indicators: [{ type: 'sma', options: { period: 5000 } }] }, 'indicators'],
    ['a period that is no number', { indicators: [{ type: 'rsi', options: { period: '14' } }] }, 'indicators'],
    ['an unknown indicator', { indicators: [{ type: 'eval', options: {} }] }, 'indicators'],
    ['a point at an infinite price', { drawings: [{ ...line(1, 2), points: [{ time: 1, price: Infinity }] }] }, 'drawings'],
    ['a point at a time that is text', { drawings: [{ ...line(1, 2), points: [{ time: '1', price: 1 }] }] }, 'drawings'],
  ])('drops %s', (_what, extra, list) => {
    expect(readTemplateData(state(extra))![list as 'indicators' | 'drawings']).toEqual([])
  })

  it.each([
    ['a PNG', 'data:image/png;base64,AAAA'],
    ['a script URL', 'javascript:alert(1)'],
    ['markup after a JPEG prefix', 'data:image/jpeg;base64,<svg onload=x>'],
  ])('drops a preview that is %s', (_what, preview) => {
    expect(readTemplateData(state({ preview }))).not.toHaveProperty('preview')
  })

  it('refuses what is no state and leaves out an unknown timeframe', () => {
    expect(readTemplateData(null)).toBeNull()
    expect(readTemplateData(state({ version: 2 }))).toBeNull()
    expect(readTemplateData(state({ settings: { timeframe: '7m' } }))!.settings.timeframe).toBe('')
  })
})

describe('applying a template', () => {
  it.each([
    ['a long span: 10% on each side', [line(0, 10_000)], { from: -1000, to: 11_000 }],
    ['a short span: 300 s on each side', [line(1000, 1100)], { from: 700, to: 1400 }],
    ['no numeric time', [{ ...line(0, 0), points: [{ time: null, price: 1 }] }], null],
  ])('shows the drawings over %s', (_what, drawings, range) => {
    expect(drawingsRange(drawings as never)).toEqual(range)
  })
})

describe('a template\'s age', () => {
  const now = Date.parse('2026-03-10T12:00:00Z')
  it.each([
    [30_000, 'Just now'],
    [5 * 60_000, '5m ago'],
    [3 * 3_600_000, '3h ago'],
    [2 * 86_400_000, '2d ago'],
  ])('%d ms ago is "%s"', (ago, text) => expect(templateAge(new Date(now - ago).toISOString(), now)).toBe(text))

  it('is the local date from a week on', () => {
    const t = new Date(now - 8 * 86_400_000)
    expect(templateAge(t.toISOString(), now)).toBe(t.toLocaleDateString())
  })
})
