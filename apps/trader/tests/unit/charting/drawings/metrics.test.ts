import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  createFibonacciExtensionTool,
  createFibonacciTool,
  createPositionTool,
  createRulerTool,
  pipConfigFromPrice,
} from '@/charting'
import { rulerLabel } from '@/charting/drawings/tools/RulerTool'
import { stopLabel, targetLabel } from '@/charting/drawings/tools/PositionTool'
import { makeFakeChart, timeAt, type FakeChart } from './fakeChart'

let chart: FakeChart
beforeEach(() => {
  chart = makeFakeChart()
})
afterEach(() => chart.destroy())

const pt = (bar: number, price: number) => ({ time: timeAt(bar), price })

describe('pip configuration from a price', () => {
  it.each([
    [1.12345, { pipValue: 0.00001, decimals: 5 }],
    [1.123456, { pipValue: 0.00001, decimals: 6 }],
    [1.1234, { pipValue: 0.0001, decimals: 4 }],
    [150.123, { pipValue: 0.001, decimals: 3 }],
    [1.12, { pipValue: 0.01, decimals: 2 }],
    [1.1, { pipValue: 0.1, decimals: 1 }],
    [4500, { pipValue: 1, decimals: 0 }],
    [1e-7, { pipValue: 0.00001, decimals: 7 }],
    ['EURUSD', { pipValue: 0.1, decimals: 1 }],
    [Number.NaN, { pipValue: 0.1, decimals: 1 }],
  ])('%s', (price, expected) => {
    expect(pipConfigFromPrice(price)).toEqual(expected)
  })
})

describe('Fibonacci levels', () => {
  it.each([
    ['upwards', 1.1, 1.2, { 0: 1.2, 0.618: 1.1382, 1: 1.1 }],
    // Drawn from the higher point down, 0% still sits on the second point.
    ['downwards', 1.2, 1.1, { 0: 1.1, 0.618: 1.1618, 1: 1.2 }],
  ])('a retracement drawn %s', (_dir, p1, p2, expected) => {
    const tool = createFibonacciTool(chart.ctx, { point1: pt(10, p1), point2: pt(30, p2) })
    const levels = new Map(tool.getLevels().map((l) => [l.ratio, l.price]))
    for (const [ratio, price] of Object.entries(expected)) expect(levels.get(Number(ratio))).toBeCloseTo(price, 10)
    expect(tool.getMetrics()?.priceRangePercent).toBeCloseTo((0.1 / p1) * 100, 10)
  })

  it('has no metrics while a point has no time or a zero price', () => {
    expect(createFibonacciTool(chart.ctx, { point1: pt(10, 1.1), point2: { time: null, price: 1.2 } }).getMetrics()).toBeNull()
    expect(createFibonacciTool(chart.ctx, { point1: pt(10, 0), point2: pt(20, 1.2) }).getMetrics()).toBeNull()
  })

  it('an extension with A 1.10, B 1.20, C 1.15 puts 161.8% at 1.3118', () => {
    const tool = createFibonacciExtensionTool(chart.ctx, { point1: pt(10, 1.1), point2: pt(20, 1.2), point3: pt(30, 1.15) })
    expect(tool.getExtensionLevels().find((l) => l.level === 1.618)?.price).toBeCloseTo(1.3118, 10)
    const partial = createFibonacciExtensionTool(chart.ctx, { point1: pt(10, 1.1), point2: pt(20, 1.2) })
    expect([partial.isComplete(), partial.getExtensionLevels()]).toEqual([false, []])
  })
})

describe('ruler', () => {
  it.each([
    // Bars count logical indices between the points, whatever the bar spacing.
    [10, 15, '+2.73% | 5 bars'],
    [10, 11, '+2.73% | 1 bar'],
    [10, 10, '+2.73% | 0 bars'],
  ])('from bar %i to bar %i reads "… %s"', (b1, b2, tail) => {
    const tool = createRulerTool(chart.ctx, { point1: pt(b1, 1.1), point2: pt(b2, 1.13), pipConfig: { pipValue: 0.0001, decimals: 4 } })
    expect(rulerLabel(tool.getMetrics()!)).toBe(`300.0 pips | ${tail}`)
  })

  it('counts the bars between points beyond the last bar too', () => {
    const tool = createRulerTool(chart.ctx, { point1: pt(95, 1.1), point2: pt(105, 1.1) })
    expect(tool.getMetrics()?.bars).toBe(10)
  })

  it('falls back to pips of the symbol text (0.1) and shows a falling move without a plus', () => {
    const tool = createRulerTool(chart.ctx, { point1: pt(10, 1.2), point2: pt(12, 1.1), symbol: 'SYMBOL' })
    expect(tool.pipConfig().pipValue).toBe(0.1)
    expect(rulerLabel(tool.getMetrics()!)).toBe('1.0 pips | -8.33% | 2 bars')
  })
})

describe('position', () => {
  it('entry 1.1234, stop 1.1184, take 1.1334: pips of 0.0001, 50 risk, 100 target, 1:2', () => {
    const tool = createPositionTool(chart.ctx, { entryPrice: 1.1234, entryTime: timeAt(10), stopLoss: 1.1184, takeProfit: 1.1334, quantity: 2 })
    const m = tool.getMetrics()!
    expect(targetLabel(1.1334, m)).toBe('Objetivo: 1.13340 (100.0 pips) 1:2.00')
    expect(stopLabel(1.1184, m)).toBe('P/G Abertura: 1.11840 (50.0 pips)')
    expect(m.stopLossAmount).toBeCloseTo(0.01, 10)
    expect(m.takeProfitAmount).toBeCloseTo(0.02, 10)
    expect(m.takeProfitPercent).toBeCloseTo((0.01 / 1.1234) * 100, 10)
  })

  it.each([
    ['an entry of 1.1 counts pips of 0.1', { entryPrice: 1.1, stopLoss: 1.0, takeProfit: 1.3 }, { stopLossPips: 1, riskRewardRatio: 2 }],
    ['no risk gives a ratio of 0', { entryPrice: 1.1, stopLoss: 1.1, takeProfit: 1.3 }, { riskRewardRatio: 0 }],
    ['a given pip configuration wins', { entryPrice: 1.1, stopLoss: 1.09, takeProfit: 1.12, pipConfig: { pipValue: 0.0001, decimals: 4 } }, { stopLossPips: 100 }],
  ])('%s', (_name, options, expected) => {
    const m = createPositionTool(chart.ctx, { entryTime: timeAt(10), ...options }).getMetrics()!
    for (const [k, v] of Object.entries(expected)) expect(m[k as keyof typeof m]).toBeCloseTo(v, 8)
  })

  it('has no metrics until both levels are set', () => {
    const tool = createPositionTool(chart.ctx, { entryPrice: 1.1, entryTime: timeAt(10), takeProfit: 1.2 })
    expect(tool.getMetrics()).toBeNull()
    tool.setStopLoss(1.05)
    expect(tool.getMetrics()?.riskRewardRatio).toBeCloseTo(2, 10)
  })
})
