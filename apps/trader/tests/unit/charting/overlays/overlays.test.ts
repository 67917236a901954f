import { describe, expect, it } from 'vitest'
import { computeSessionBoxes, defaultSessionsOptions, barHour } from '@/charting/overlays/TradingSessionsOverlay'
import { computeVolumeProfile, profileOptions } from '@/charting/overlays/VolumeProfileOverlay'

const HOUR = 3600
const DAY0 = Date.UTC(2026, 0, 5) / 1000
const at = (hours: number[]) => hours.map((h) => ({ time: DAY0 + h * HOUR, close: 1 }))

describe('trading session boxes', () => {
  const summary = (hours: number[], over = {}) =>
    computeSessionBoxes(at(hours), { ...defaultSessionsOptions(), ...over }).map((b) => `${b.name} ${(Number(b.startTime) - DAY0) / HOUR}-${(Number(b.endTime) - DAY0) / HOUR}`)

  it.each([
    ['a run of one bar is a box of zero width', [3], ['Tokyo 3-3']],
    ['hour 8 is Tokyo, London and their overlap; 22 is none', [8, 22], ['Tokyo 8-8', 'London 8-8', 'Overlap 8-8']],
    ['a run still open at the last bar ends at that bar', [14, 15, 16], ['London 14-16', 'New York 14-16', 'Overlap 14-16']],
    ['Tokyo and New York never overlap', [0, 13, 21], ['Tokyo 0-0', 'London 13-13', 'New York 13-21', 'Overlap 13-13']],
  ])('%s', (_name, hours, boxes) => {
    expect(summary(hours)).toEqual(boxes)
  })

  it('leaves out a switched-off region and the overlaps it took part in', () => {
    expect(summary([8, 9], { showAsian: false })).toEqual(['London 8-9'])
    expect(summary([8], { showOverlaps: false })).toEqual(['Tokyo 8-8', 'London 8-8'])
  })

  it('wraps a session whose start is not below its end past midnight', () => {
    const sessions = [{ name: 'Sydney', start: 21, end: 6, color: '#000000', opacity: 0.2 }]
    expect(summary([20, 21, 23, 24 + 2, 24 + 7], { sessions, showOverlaps: false })).toEqual(['Sydney 21-26'])
  })

  it('reads a text time as a date and any other form as hour 0', () => {
    expect([barHour(DAY0 + 5 * HOUR), barHour('2026-01-05T07:30:00Z'), barHour({ year: 2026, month: 1, day: 5 })]).toEqual([5, 7, 0])
  })
})

describe('volume profile', () => {
  const bars = (closes: number[]) => closes.map((c, i) => ({ time: i, open: c, high: c, low: c, close: c }))
  const spread = [...bars([1, 2]), { time: 9, high: 2, low: 1, close: 1.5 }]

  it('counts every bar once without a volume table', () => {
    const p = computeVolumeProfile(bars([1, 1, 1, 2]), new Map(), profileOptions({ numberOfBins: 2 }))!
    expect(p.bins.map((b) => b.volume)).toEqual([3, 1])
    expect(p.totalVolume).toBe(4)
    expect(p.poc).toBe(1.25)
  })

  it('weighs bars by the table and takes the busiest row, the lower among equals', () => {
    const p = computeVolumeProfile(spread, new Map([['0', 5], ['1', 5]]), profileOptions({ numberOfBins: 4 }))!
    expect(p.bins.map((b) => b.volume)).toEqual([5, 0, 1, 5])
    expect(p.poc).toBe(1.125)
    expect(p.bins.map((b) => Math.round(b.percentage))).toEqual([45, 0, 9, 45])
  })

  it('takes rows largest first until the value-area share is reached', () => {
    const p = computeVolumeProfile(spread, new Map([['0', 5], ['1', 5]]), profileOptions({ numberOfBins: 4, valueAreaPercentage: 0.5 }))!
    expect([p.valueAreaLow, p.valueAreaHigh]).toEqual([1.125, 1.875])
    const narrow = computeVolumeProfile(spread, new Map([['0', 5], ['1', 5]]), profileOptions({ numberOfBins: 4, valueAreaPercentage: 0.4 }))!
    expect([narrow.valueAreaLow, narrow.valueAreaHigh]).toEqual([1.125, 1.125])
  })

  it('puts bars all at one price into one row and gives nothing without bars', () => {
    const p = computeVolumeProfile(bars([1.5, 1.5]), new Map(), profileOptions())!
    expect(p.bins[0].volume).toBe(2)
    expect(p.poc).toBe(1.5)
    expect(computeVolumeProfile([], new Map(), profileOptions())).toBeNull()
  })

  it('takes defaults for missing or zero options and the row count from rowSize', () => {
    const o = profileOptions({ rowSize: 40, width: 15, opacity: 0, showPOC: false })
    expect([o.numberOfBins, o.width, o.opacity, o.showPOC, o.position]).toEqual([40, 15, 0.3, false, 'right'])
  })
})
