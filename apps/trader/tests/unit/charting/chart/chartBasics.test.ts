import { describe, expect, it } from 'vitest'
import { candleToBar, closedBarsToUpdate, countdownText, countdownTitle, timeframeMs } from '@/charting/chart/candleBars'
import { LIVE_CAP, placeClosedBar } from '@/trading/market/candleMath'
import type { OhlcBar } from '@/trading/market'
import { mergeOptions } from '@/charting/chart/useChart'
import { serializePreset, createOverlayPresets } from '@/charting/indicators/presets'

describe('candles, timeframes and the countdown', () => {
  it('turns a candle in milliseconds into a bar in seconds without its volume', () => {
    expect(candleToBar({ ts: 1_700_000_060_000, o: 1, h: 2, l: 0.5, c: 1.5, v: 9 } as never)).toEqual({ time: 1_700_000_060, open: 1, high: 2, low: 0.5, close: 1.5 })
  })

  it.each([
    ['1m', 60_000], ['5m', 300_000], ['15m', 900_000], ['30m', 1_800_000], ['1h', 3_600_000], ['4h', 14_400_000], ['1d', 86_400_000], ['1w', 604_800_000], ['2h', 60_000],
  ])('%s lasts %d ms', (tf, ms) => expect(timeframeMs(tf)).toBe(ms))

  it.each([
    ['no forming candle', null, '1m', 0, '--:--'],
    ['just opened, daily: minutes above 99', 0, '1d', 1000, '1439:59'],
    ['half a minute left', 0, '1m', 30_500, '00:29'],
    ['over', 0, '1m', 60_000, '00:00'],
  ] as const)('%s', (_n, ts, tf, now, text) => expect(countdownText(ts, tf, now)).toBe(text))

  it('titles the countdown line with the close in the symbol\'s digits', () => {
    expect(countdownTitle(1.0854, 5, '00:38')).toBe('1.08540 | 00:38')
    expect(countdownTitle(2345.5, 2, '01:00')).toBe('2,345.50 | 01:00')
    expect(countdownTitle(150.1234, 3, '00:01')).toBe('150.123 | 00:01')
  })
})

describe('closed bars reaching a chart that shows the held list', () => {
  const MIN = 60_000
  const bar = (i: number, c = 1): OhlcBar => ({ ts: i * MIN, o: 1, h: 1, l: 1, c, v: 1, ver: 1 })
  const held = (n: number) => Array.from({ length: n }, (_, i) => bar(i))

  // Each case: bars held, what the store then does to the same list, and the chart's newest bar.
  it.each([
    ['a bar closes onto a short list', 3, (l: OhlcBar[]) => placeClosedBar(l, bar(3)), 3, [3]],
    ['a bar closes onto a list at the cap, which drops its oldest', LIVE_CAP, (l: OhlcBar[]) => placeClosedBar(l, bar(LIVE_CAP)), LIVE_CAP, [LIVE_CAP]],
    ['two bars close before the chart hears of either', 3, (l: OhlcBar[]) => (placeClosedBar(l, bar(3)), placeClosedBar(l, bar(4))), 3, [3, 4]],
    ['the newest closed bar is corrected', 3, (l: OhlcBar[]) => placeClosedBar(l, bar(2, 5)), 2, [2]],
    ['nothing closed', 3, () => {}, 3, []],
  ] as const)('%s: updates', (_n, count, change, chartLastBar, expected) => {
    const list = held(count)
    const shownLast = list[list.length - 1]
    change(list)
    const out = closedBarsToUpdate(list, list, shownLast, (chartLastBar * MIN) / 1000)
    expect(out?.map((b) => b.ts / MIN)).toEqual(expected)
  })

  it('asks for the whole list after older history, a new snapshot, or a closed bar older than the chart\'s newest', () => {
    const list = held(3)
    const shownLast = list[2]
    expect(closedBarsToUpdate([bar(-1), ...list], list, shownLast, 3 * 60)).toBeNull()
    placeClosedBar(list, bar(3))
    expect(closedBarsToUpdate(list, list, shownLast, 4 * 60)).toBeNull()
  })
})

describe('options and saved indicators', () => {
  it('merges chart options deeply, the given ones winning', () => {
    expect(mergeOptions({ layout: { textColor: 'a', background: { color: 'b' } }, grid: 1 }, { layout: { background: { color: 'c' } } }))
      .toEqual({ layout: { textColor: 'a', background: { color: 'c' } }, grid: 1 })
  })

  it('saves a preset as its type with period, colour and width first, leaving out empty fields', () => {
    const [sma, , , bollinger] = createOverlayPresets()
    expect(Object.keys(serializePreset(sma).options)).toEqual(['period', 'color', 'lineWidth'])
    expect(serializePreset(bollinger)).toEqual({ type: 'bollinger', enabled: true, options: { period: 20, stdDev: 2 } })
  })

  it('gives every chart its own presets', () => {
    const a = createOverlayPresets()
    a[0].options.period = 50
    expect(createOverlayPresets()[0].options.period).toBe(20)
  })
})
