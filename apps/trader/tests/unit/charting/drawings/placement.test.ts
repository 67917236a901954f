import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createRulerTool, createTrendLineTool, TwoClickPlacement, type PlacementState } from '@/charting'
import { logicalToTime, timeToLogical, timeToX, xToTime } from '@/charting/drawings/scale'
import { makeFakeChart, paintAll, T0, STEP, timeAt, xAt, yOf, type FakeChart } from './fakeChart'

let chart: FakeChart
beforeEach(() => {
  chart = makeFakeChart()
})
afterEach(() => chart.destroy())

type Step = ['start' | 'cancel'] | ['click' | 'move', number, number]

describe('two-click placement', () => {
  const CASES: Array<{ name: string; steps: Step[]; state: PlacementState; calls: string[] }> = [
    { name: 'waits for the first point once started', steps: [['start']], state: 'waiting_first_point', calls: [] },
    { name: 'takes the first point', steps: [['start'], ['click', 105, 200]], state: 'waiting_second_point', calls: ['first 10'] },
    {
      name: 'previews only while the second point is awaited, then completes and idles',
      steps: [['start'], ['move', 55, 100], ['click', 105, 200], ['move', 205, 100], ['click', 305, 300]],
      state: 'idle',
      calls: ['first 10', 'preview 20', 'second 30', 'complete 10-30'],
    },
    { name: 'ignores clicks that have no time (beyond the bars)', steps: [['start'], ['click', 5000, 100]], state: 'waiting_first_point', calls: [] },
    { name: 'stops listening once complete', steps: [['start'], ['click', 105, 200], ['click', 305, 300], ['click', 405, 300]], state: 'idle', calls: ['first 10', 'second 30', 'complete 10-30'] },
    { name: 'starts only from idle', steps: [['start'], ['click', 105, 200], ['start']], state: 'waiting_second_point', calls: ['first 10'] },
    { name: 'cancels to idle and stops listening', steps: [['start'], ['click', 105, 200], ['cancel'], ['click', 305, 300]], state: 'idle', calls: ['first 10', 'cancel'] },
    { name: 'hears nothing before it starts', steps: [['click', 105, 200]], state: 'idle', calls: [] },
  ]

  it.each(CASES)('$name', ({ steps, state, calls }) => {
    const seen: string[] = []
    const bar = (t: unknown) => ((t as number) - T0) / STEP
    const placement = new TwoClickPlacement(chart.ctx.chart, chart.ctx.series, {
      onFirstPoint: (p) => seen.push(`first ${bar(p.time)}`),
      onSecondPoint: (p) => seen.push(`second ${bar(p.time)}`),
      onComplete: (a, b) => seen.push(`complete ${bar(a.time)}-${bar(b.time)}`),
      onPreview: (p) => seen.push(`preview ${bar(p.time)}`),
      onCancel: () => seen.push('cancel'),
    })
    for (const [what, x = 0, y = 0] of steps) {
      if (what === 'start') placement.start()
      else if (what === 'cancel') placement.cancel()
      else if (what === 'click') chart.click(x, y)
      else chart.move(x, y)
    }
    expect(placement.getState()).toBe(state)
    expect(placement.isActive()).toBe(state.startsWith('waiting'))
    expect(seen).toEqual(calls)
  })

  it('places an interactive trend line from two clicks and reports the update', () => {
    const updates: unknown[] = []
    const tool = createTrendLineTool(chart.ctx, { interactive: true, onUpdate: () => updates.push(1) })
    chart.click(105, 200)
    expect(tool.isComplete()).toBe(false)
    chart.click(305, yOf(1.05))
    const [a, b] = tool.serialize().points
    expect([a.time, b.time]).toEqual([timeAt(10), timeAt(30)])
    expect([a.price, b.price].map((p) => p.toFixed(9))).toEqual(['1.100000000', '1.050000000'])
    expect(updates).toHaveLength(1)
  })
})

describe('chart times off the bars', () => {
  it.each([
    ['a bar time', T0 + 20 * STEP, 20],
    ['between two bars', T0 + 20 * STEP + 30, 20.5],
    ['beyond the last bar', T0 + 110 * STEP, 110],
    ['before the first bar', T0 - 5 * STEP, -5],
  ])('%s maps to its logical index and back', (_name, time, logical) => {
    expect(timeToLogical(chart.ctx, time as never)).toBeCloseTo(logical, 10)
    expect(logicalToTime(chart.ctx, logical)).toBeCloseTo(time, 6)
    expect(timeToX(chart.ctx, time as never)).toBeCloseTo(xAt(logical), 6)
    expect(xToTime(chart.ctx, xAt(logical)) as number).toBeCloseTo(time, 6)
  })

  it('reads calendar days and date texts as seconds', () => {
    expect(timeToLogical(chart.ctx, '2023-11-14' as never)).toBe(timeToLogical(chart.ctx, { year: 2023, month: 11, day: 14 }))
  })
})

describe('painting', () => {
  it('paints in device pixels: coordinates and widths scale with the pixel ratio', () => {
    createTrendLineTool(chart.ctx, { point1: { time: timeAt(10), price: 1.1 }, point2: { time: timeAt(30), price: 1.05 }, lineWidth: 3 })
    const calls = paintAll(chart, 2)
    const at = (name: string) => (calls.find(([n]) => n === name)?.[1] as number[]).map(Math.round)
    expect([at('moveTo'), at('lineTo'), at('set:lineWidth')]).toEqual([[210, 400], [610, 600], [6]])
  })

  it('a hidden tool paints nothing until shown', () => {
    const tool = createTrendLineTool(chart.ctx, { point1: { time: timeAt(10), price: 1.1 }, point2: { time: timeAt(30), price: 1.05 } })
    tool.hide()
    expect(paintAll(chart)).toEqual([])
    tool.show()
    expect(paintAll(chart).length).toBeGreaterThan(0)
  })

  it('removing a tool detaches it from the series and tells its owner once', () => {
    let removed = 0
    const tool = createTrendLineTool(chart.ctx, { onRemove: () => removed++ })
    expect(chart.primitives).toHaveLength(1)
    tool.remove()
    tool.remove()
    expect([chart.primitives.length, removed]).toEqual([0, 1])
  })
})

describe('labels', () => {
  it('writes a centred label\'s text from the left edge of its box', () => {
    const tool = createRulerTool(chart.ctx, { point1: { time: timeAt(10), price: 1.1 }, point2: { time: timeAt(20), price: 1.1 } })
    expect(tool.getMetrics()).not.toBeNull()
    const calls = paintAll(chart)
    const rect = calls.filter(([n]) => n === 'rect').at(-1)![1] as number[]
    const text = calls.find(([n]) => n === 'fillText')![1] as [string, number]
    const aligns = calls.filter(([n]) => n === 'set:textAlign').map(([, [v]]) => v)
    expect(aligns.at(-1)).toBe('left')
    expect(text[1]).toBeCloseTo(rect[0] + 6, 6)
  })
})
