import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createHorizontalLineTool, createRectangleTool, createTrendLineTool } from '@/charting'
import { DrawingLayer } from '@/charting/drawings/layer'
import { makeFakeChart, paintAll, recordingContext, timeAt, type FakeChart } from './fakeChart'

// Pictures recorded instead of painted: what the drawings paint into them, and
// what the chart's canvas gets copied from them.
let pictures: Array<Array<[string, unknown[]]>>
let chart: FakeChart
const original = DrawingLayer.makeCanvas

beforeEach(() => {
  pictures = []
  DrawingLayer.makeCanvas = (width, height) => {
    const calls: Array<[string, unknown[]]> = []
    pictures.push(calls)
    const { context } = recordingContext(1, calls)
    return { width, height, getContext: () => context } as unknown as HTMLCanvasElement
  }
  chart = makeFakeChart()
})
afterEach(() => {
  DrawingLayer.makeCanvas = original
  chart.destroy()
})

const strokes = () => pictures.flat().filter(([n]) => n === 'stroke').length
const copies = (calls: Array<[string, unknown[]]>) => calls.filter(([n]) => n === 'drawImage').length

describe('the drawings\' picture', () => {
  function threeDrawings() {
    const line = createTrendLineTool(chart.ctx, { point1: { time: timeAt(10), price: 1.1 }, point2: { time: timeAt(30), price: 1.05 } })
    createHorizontalLineTool(chart.ctx, { price: 1.12 })
    createRectangleTool(chart.ctx, { point1: { time: timeAt(10), price: 1.15 }, point2: { time: timeAt(30), price: 1.05 } })
    return line
  }

  it('paints the drawings once and copies one picture per z-order at every repaint', () => {
    threeDrawings()
    const first = paintAll(chart)
    const painted = strokes()
    expect(painted).toBeGreaterThanOrEqual(3)
    // Lines with the candles, the rectangle below them: two pictures, two copies.
    expect([pictures.length, copies(first)]).toEqual([2, 2])
    const second = paintAll(chart)
    expect([strokes(), copies(second)]).toEqual([painted, 2])
  })

  it.each([
    ['a drawing changes', (line: ReturnType<typeof threeDrawings>) => line.setSelected(true)],
    ['the view scrolls', () => { chart.view.from += 1; chart.view.to += 1 }],
    ['a drawing is added', () => { createHorizontalLineTool(chart.ctx, { price: 1.09 }) }],
    ['a drawing is removed', (line: ReturnType<typeof threeDrawings>) => line.remove()],
  ])('paints again when %s', (_name, change) => {
    const line = threeDrawings()
    paintAll(chart)
    const before = strokes()
    change(line)
    paintAll(chart)
    expect(strokes()).toBeGreaterThan(before)
  })

  it('copies only the part the drawings cover', () => {
    createHorizontalLineTool(chart.ctx, { price: 1.1, lineWidth: 2 })
    const [[, args]] = paintAll(chart).filter(([n]) => n === 'drawImage')
    const [, x, y, w, h] = args as number[]
    expect([x, w]).toEqual([0, 800])
    expect(y).toBeLessThan(200)
    expect(y + h).toBeGreaterThan(200)
    expect(h).toBeLessThan(20)
  })
})
