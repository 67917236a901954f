import { describe, expect, it } from 'vitest'
import { ATR, BollingerBands, EMA, MACD, OBV, RSI, SMA, Stochastic, WMA } from 'technicalindicators'
import { IncrementalRunner, computeAll, volumeKey, type Calculator, type SourceBar, type VolumeTable } from '@/charting/indicators/calculators'
import { atrCalc } from '@/charting/indicators/definitions/atr'
import { bollingerCalc } from '@/charting/indicators/definitions/bollinger'
import { emaCalc } from '@/charting/indicators/definitions/ema'
import { macdCalc } from '@/charting/indicators/definitions/macd'
import { obvCalc } from '@/charting/indicators/definitions/obv'
import { rsiCalc } from '@/charting/indicators/definitions/rsi'
import { smaCalc } from '@/charting/indicators/definitions/sma'
import { stochasticCalc } from '@/charting/indicators/definitions/stochastic'
import { volumeCalc } from '@/charting/indicators/definitions/volume'
import { wmaCalc } from '@/charting/indicators/definitions/wma'
import { BARS, CLOSES, FIXTURE, HIGHS, LOWS } from './fixtures'

const firstIndex = (row: number[]) => row.findIndex((v) => !Number.isNaN(v))
const defined = (row: number[]) => row.filter((v) => !Number.isNaN(v))

function table(bars: readonly SourceBar[], volumes: readonly number[]): VolumeTable {
  return new Map(bars.map((b, i) => [volumeKey(b.time), volumes[i]]))
}

// The reference library's figures, aligned to the last bar.
const ref = {
  sma: () => [SMA.calculate({ period: 20, values: CLOSES })],
  ema: () => [EMA.calculate({ period: 12, values: CLOSES })],
  wma: () => [WMA.calculate({ period: 20, values: CLOSES })],
  bollinger: () => {
    const r = BollingerBands.calculate({ period: 20, stdDev: 2, values: CLOSES })
    return [r.map((x) => x.upper), r.map((x) => x.middle), r.map((x) => x.lower)]
  },
  rsi: () => [RSI.calculate({ period: 14, values: CLOSES })],
  macd: () => {
    const r = MACD.calculate({ fastPeriod: 12, slowPeriod: 26, signalPeriod: 9, values: CLOSES, SimpleMAOscillator: false, SimpleMASignal: false })
      .filter((x) => x.signal !== undefined)
    return [r.map((x) => x.MACD!), r.map((x) => x.signal!), r.map((x) => x.histogram!)]
  },
  stochastic: () => {
    const r = Stochastic.calculate({ period: 14, signalPeriod: 3, high: HIGHS, low: LOWS, close: CLOSES })
    return [r.map((x) => x.k), r.filter((x) => x.d !== undefined).map((x) => x.d)]
  },
  atr: () => [ATR.calculate({ period: 14, high: HIGHS, low: LOWS, close: CLOSES })],
  obv: () => [[0, ...OBV.calculate({ close: CLOSES, volume: FIXTURE.volumes })]],
}

describe('indicators against a reference library on a fixed 120-bar walk', () => {
  // first: index of the first bar of each output; tolerance: the library rounds RSI to 2 decimals.
  const cases: Array<{ name: keyof typeof ref; calc: Calculator<unknown>; first: number[]; tolerance?: number }> = [
    { name: 'sma', calc: smaCalc(20), first: [19] },
    { name: 'ema', calc: emaCalc(12), first: [11] },
    { name: 'wma', calc: wmaCalc(20), first: [19] },
    { name: 'bollinger', calc: bollingerCalc(20, 2), first: [19, 19, 19] },
    { name: 'rsi', calc: rsiCalc(14), first: [14], tolerance: 0.0051 },
    { name: 'macd', calc: macdCalc(12, 26, 9), first: [33, 33, 33] },
    { name: 'stochastic', calc: stochasticCalc(14, 3), first: [13, 15] },
    { name: 'atr', calc: atrCalc(14), first: [14] },
    { name: 'obv', calc: obvCalc(table(BARS, FIXTURE.volumes)), first: [0] },
  ]

  it.each(cases)('$name starts where it should and matches the reference', ({ name, calc, first, tolerance = 1e-9 }) => {
    const ours = computeAll(calc, BARS)
    const theirs = ref[name]()
    expect(ours.map(firstIndex)).toEqual(first)
    ours.forEach((row, k) => {
      const values = defined(row)
      expect(values.length).toBe(theirs[k].length)
      values.forEach((v, i) => expect(Math.abs(v - theirs[k][i]), `${name}[${k}] at ${i}`).toBeLessThanOrEqual(tolerance))
    })
  })

  it('gives RSI 100 on a flat series, where nothing was lost', () => {
    const flat = BARS.map((b) => ({ ...b, close: 1.2 }))
    expect(defined(computeAll(rsiCalc(14), flat)[0])).toEqual(new Array(120 - 14).fill(100))
  })

  it.each([
    ['sma', smaCalc(20), 19],
    ['ema', emaCalc(12), 11],
    ['wma', wmaCalc(20), 19],
    ['bollinger', bollingerCalc(20, 2), 19],
    ['rsi', rsiCalc(14), 14],
    ['macd', macdCalc(12, 26, 9), 34],
    ['stochastic', stochasticCalc(14, 3), 13],
    ['atr', atrCalc(14), 14],
    ['obv', obvCalc(table(BARS, FIXTURE.volumes)), 1],
  ] as const)('%s gives nothing on fewer bars than it needs', (_name, calc, bars) => {
    expect(computeAll(calc as Calculator<unknown>, BARS.slice(0, bars)).every((row) => defined(row).length === 0)).toBe(true)
  })

  it('MACD needs slow + signal bars though its first point is one bar earlier', () => {
    expect(computeAll(macdCalc(12, 26, 9), BARS.slice(0, 34))[0].every(Number.isNaN)).toBe(true)
    expect(firstIndex(computeAll(macdCalc(12, 26, 9), BARS.slice(0, 35))[0])).toBe(33)
  })

  it('Volume and OBV skip bars without a volume entry and stay empty without a table', () => {
    const some = table(BARS.slice(0, 60), FIXTURE.volumes)
    const volume = computeAll(volumeCalc(some), BARS)[0]
    expect(defined(volume)).toEqual(FIXTURE.volumes.slice(0, 60))
    const obv = computeAll(obvCalc(some), BARS)[0]
    expect(defined(obv).length).toBe(60)
    expect(computeAll(volumeCalc(new Map()), BARS)[0].every(Number.isNaN)).toBe(true)
    expect(computeAll(obvCalc(new Map()), BARS)[0].every(Number.isNaN)).toBe(true)
  })

  it('gives %K 50 on a window without range', () => {
    const flat = BARS.map((b) => ({ ...b, open: 1, high: 1, low: 1, close: 1 }))
    expect(defined(computeAll(stochasticCalc(14, 3), flat)[0])[0]).toBe(50)
  })
})

describe('forming bars cost one step and give what a whole recomputation gives', () => {
  const volumes = table([], [])
  const calcs: Array<[string, () => Calculator<unknown>]> = [
    ['sma', () => smaCalc(20)],
    ['ema', () => emaCalc(12)],
    ['wma', () => wmaCalc(20)],
    ['bollinger', () => bollingerCalc(20, 2)],
    ['rsi', () => rsiCalc(14)],
    ['macd', () => macdCalc(12, 26, 9)],
    ['stochastic', () => stochasticCalc(14, 3)],
    ['atr', () => atrCalc(14)],
    ['volume', () => volumeCalc(volumes)],
    ['obv', () => obvCalc(volumes)],
  ]

  it.each(calcs)('%s', (_name, make) => {
    volumes.clear()
    const runner = new IncrementalRunner(make())
    const bars: SourceBar[] = []
    // What a series would hold after each step: whole data, then last-bar updates.
    let shown: number[][] = runner.full(bars)
    const check = () => expect(shown).toEqual(computeAll(make(), bars))
    for (let i = 0; i < BARS.length; i++) {
      const final = BARS[i]
      // Three ticks of the forming bar, the last of them its final values.
      for (let t = 0; t < 3; t++) {
        const close = t === 2 ? final.close! : final.open! + (final.close! - final.open!) * (t / 2) + 0.0003
        const bar = { ...final, close, high: Math.max(final.high!, close), low: Math.min(final.low!, close) }
        volumes.set(volumeKey(bar.time), FIXTURE.volumes[i] - 2 + t)
        const appended = t === 0
        if (appended) bars.push(bar)
        else bars[bars.length - 1] = bar
        const result = runner.last(bars, appended)
        if (result.kind === 'full') shown = runner.full(bars)
        else if (result.kind === 'last') {
          // The bar that was last goes to the series with the value it was shown with.
          if (result.completed) expect(result.completed).toEqual(shown.map((row) => row[bars.length - 2]))
          if (appended) shown.forEach((row) => row.push(NaN))
          result.values.forEach((v, k) => (shown[k][bars.length - 1] = v))
        } else if (appended) shown.forEach((row) => row.push(NaN))
      }
      if (i % 17 === 0) check()
    }
    check()
  })
})
