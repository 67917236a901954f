import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref, shallowRef, type EffectScope } from 'vue'
import { DRAWING_TOOL_CATALOGUE, useChartDrawings, type ChartDrawings, type DrawingCandle, type SerializedDrawing } from '@/charting'
import { makeFakeChart, STEP, T0, timeAt, xAt, yOf, type FakeChart } from './fakeChart'

let chart: FakeChart
let scope: EffectScope
let drawings: ChartDrawings
const candles = ref<DrawingCandle[]>([])

function setup(precision = 5): void {
  chart = makeFakeChart(100, precision)
  scope = effectScope()
  drawings = scope.run(() => useChartDrawings(shallowRef(chart.ctx.chart), shallowRef(chart.ctx.series), candles))!
  drawings.initLineManager()
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  candles.value = [{ ts: (T0 + 98 * STEP) * 1000, c: 1.1 }, { ts: (T0 + 99 * STEP) * 1000, c: 1.10512 }]
  setup()
})
afterEach(() => {
  scope.stop()
  chart.destroy()
  vi.useRealTimers()
})

const manager = () => drawings.getManager()!
const key = (k: string, target: EventTarget = window) => {
  const ev = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })
  target.dispatchEvent(ev)
  return ev
}

function placeTrendLine(): string {
  drawings.activateTool('trendLine')
  chart.click(xAt(10), yOf(1.15))
  chart.click(xAt(30), yOf(1.05))
  return drawings.activeTools.value.at(-1)!.id
}

describe('starting tools', () => {
  it('starts every tool of the catalogue; an unknown id only warns', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    for (const entry of DRAWING_TOOL_CATALOGUE) {
      drawings.activateTool(entry.id)
      expect(drawings.currentTool.value).toBe(entry.id)
    }
    expect(warn).not.toHaveBeenCalled()
    drawings.activateTool('pitchfork')
    expect(warn).toHaveBeenCalledWith('Unknown tool: pitchfork')
    expect(drawings.currentTool.value).toBe('text')
  })

  it('two clicks place a trend line whose entry, registry and saved ids are one', () => {
    const id = placeTrendLine()
    const entry = drawings.activeTools.value[0]
    expect(entry).toMatchObject({ type: 'trendLine', name: 'Trend Line' })
    expect(manager().getTool(id)).toBe(entry.instance)
    expect(entry.instance.id).toBe(id)
    const [saved] = drawings.serializeDrawings()
    expect(saved).toMatchObject({ id, type: 'trendLine', style: { lineColor: '#3B82F6' } })
    expect(saved.points.map((p) => p.time)).toEqual([timeAt(10), timeAt(30)])
  })

  it('a new tool gives up a drawing still waiting for its points', () => {
    drawings.activateTool('trendLine')
    chart.click(xAt(10), yOf(1.15))
    drawings.activateTool('rectangle')
    chart.click(xAt(10), yOf(1.15))
    chart.click(xAt(30), yOf(1.05))
    expect(drawings.serializeDrawings().map((d) => d.type)).toEqual(['rectangle'])
    expect(drawings.activeTools.value.map((e) => e.type)).toEqual(['rectangle'])
  })

  it('puts a horizontal line at the last close, 100 without candles', () => {
    drawings.activateTool('horizontalLine')
    candles.value = []
    drawings.activateTool('horizontalLine')
    expect(drawings.serializeDrawings().map((d) => d.points[0].price)).toEqual([1.10512, 100])
  })

  it('starts a timeline at the last candle for an hour', () => {
    drawings.activateTool('gantt')
    const [segment] = drawings.serializeDrawings()[0].extra!.segments as Array<{ startTime: number; endTime: number }>
    expect([segment.startTime, segment.endTime]).toEqual([T0 + 99 * STEP, T0 + 99 * STEP + 3600])
  })

  it('places a vertical line at the next click that has a time', () => {
    drawings.activateTool('verticalLine')
    chart.click(5000, 100)
    chart.click(xAt(20), 100)
    chart.click(xAt(30), 100)
    expect(drawings.serializeDrawings().map((d) => d.points[0].time)).toEqual([timeAt(20)])
  })

  it('registers a Fibonacci extension once its third click set C', () => {
    drawings.activateTool('fibExtension')
    chart.click(xAt(10), yOf(1.1))
    chart.click(xAt(20), yOf(1.2))
    expect(manager().getToolCount()).toBe(0)
    chart.click(xAt(30), yOf(1.15))
    expect(drawings.activeTools.value.map((e) => e.type)).toEqual(['fibExtension'])
    expect(drawings.serializeDrawings()[0].points.map((p) => p.time)).toEqual([timeAt(10), timeAt(20), timeAt(30)])
  })

  it('the ruler measures pips of the chart\'s price step', () => {
    drawings.activateTool('ruler')
    expect(drawings.serializeDrawings()[0].extra).toMatchObject({ symbol: 'SYMBOL', pipConfig: { pipValue: 0.00001, decimals: 5 } })
  })
})

describe('position defaults in pips and bars', () => {
  it.each([
    [5, 1.10213, 0.0005, 0.001],
    [2, 4512.37, 0.5, 1],
  ])('on a chart of %i digits at %s', (precision, price, stop, target) => {
    scope.stop()
    chart.destroy()
    setup(precision)
    drawings.activateTool('position')
    expect(document.body.style.cursor).toBe('crosshair')
    chart.click(xAt(10), yOf(price))
    expect(document.body.style.cursor).toBe('default')
    const [saved] = drawings.serializeDrawings()
    const entry = saved.points[0].price
    expect(entry).toBeCloseTo(price, precision)
    expect(saved.extra!.stopLoss as number).toBeCloseTo(entry - stop, 9)
    expect(saved.extra!.takeProfit as number).toBeCloseTo(entry + target, 9)
    expect(saved.extra).toMatchObject({ endTime: timeAt(60), quantity: 1 })
    expect(drawings.activeTools.value[0].id).toBe(saved.id)
  })
})

describe('saving and restoring', () => {
  it('restores drawings under their saved ids onto another chart', () => {
    placeTrendLine()
    drawings.activateTool('horizontalLine')
    const saved = drawings.serializeDrawings()
    const before = { scope, chart, drawings }
    setup()
    drawings.restoreDrawings(JSON.parse(JSON.stringify(saved)))
    expect(drawings.serializeDrawings()).toEqual(saved)
    expect(drawings.activeTools.value.map((e) => [e.id, e.type, e.name])).toEqual([
      [saved[0].id, 'trend-line', 'trend-line'],
      [saved[1].id, 'horizontal-line', 'horizontal-line'],
    ])
    before.scope.stop()
    before.chart.destroy()
  })

  it('a list without geometry leaves the drawings as they were; a timeline with segments is kept', () => {
    placeTrendLine()
    drawings.restoreDrawings([{ type: 'gantt', points: [], style: {}, extra: { segments: [] } }, { type: 'brush', points: [], style: {} }])
    expect(drawings.serializeDrawings().map((d) => d.type)).toEqual(['trendLine'])
    const segments = [{ startTime: timeAt(10), endTime: timeAt(20), level: 1, label: 'A', color: '#123456', category: 'x' }]
    drawings.restoreDrawings([{ id: 'gantt_1_a', type: 'gantt', points: [], style: {}, extra: { segments } }])
    expect(drawings.serializeDrawings()).toMatchObject([{ id: 'gantt_1_a', type: 'gantt', extra: { segments } }])
  })

  it('reads library-internal point fields and gives drawings without an id one', () => {
    vi.spyOn(Date, 'now').mockReturnValue(42)
    drawings.restoreDrawings([{ type: 'horizontalLine', points: [{ _internal_price: 1.2, _internal_time: null } as never], style: {} }])
    expect(drawings.serializeDrawings()).toMatchObject([{ id: 'drawing_42_0', points: [{ price: 1.2, time: null }] }])
  })

  it('stops at a type without a tool, keeping what came before', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const list: SerializedDrawing[] = [
      { id: 'a', type: 'horizontalLine', points: [{ time: null, price: 1.1 }], style: {} },
      { id: 'b', type: 'pitchfork', points: [{ time: null, price: 1 }], style: {} },
      { id: 'c', type: 'horizontalLine', points: [{ time: null, price: 1.2 }], style: {} },
    ]
    drawings.restoreDrawings(list)
    expect(drawings.activeTools.value.map((e) => e.id)).toEqual(['a'])
    expect(error).toHaveBeenCalledWith('Unknown drawing tool type: pitchfork')
  })

  it('a drawing removed by id is no longer selected, saved or restored', () => {
    vi.useFakeTimers()
    const id = placeTrendLine()
    chart.click(xAt(20), yOf(1.1))
    drawings.removeTool(id)
    vi.advanceTimersByTime(100)
    expect([drawings.serializeDrawings(), manager().getSelectedToolId(), drawings.selectedToolId.value, drawings.activeTools.value]).toEqual([[], null, null, []])
  })
})

describe('selection', () => {
  it('mirrors the manager every 100 ms and drops entries the manager no longer has', () => {
    vi.useFakeTimers()
    scope.stop()
    chart.destroy()
    setup()
    const id = placeTrendLine()
    chart.click(xAt(20), yOf(1.1))
    expect(drawings.selectedToolId.value).toBeNull()
    vi.advanceTimersByTime(100)
    expect(drawings.selectedToolId.value).toBe(id)
    manager().removeTool(id)
    vi.advanceTimersByTime(100)
    expect([drawings.selectedToolId.value, drawings.activeTools.value]).toEqual([null, []])
    drawings.stopSelectionMonitoring()
    placeTrendLine()
    chart.click(xAt(20), yOf(1.1))
    vi.advanceTimersByTime(500)
    expect(drawings.selectedToolId.value).toBeNull()
  })

  it('deletes the selected drawing on request, and nothing without a selection', () => {
    const id = placeTrendLine()
    drawings.deleteSelectedTool()
    expect(manager().getTool(id)).toBeDefined()
    chart.click(xAt(20), yOf(1.1))
    drawings.deleteSelectedTool()
    expect([manager().getToolCount(), drawings.activeTools.value.length, drawings.selectedToolId.value]).toEqual([0, 0, null])
  })

  it('clears everything', () => {
    placeTrendLine()
    drawings.activateTool('gantt')
    drawings.clearAllTools()
    expect([manager().getToolCount(), drawings.activeTools.value.length, drawings.currentTool.value, chart.primitives.length]).toEqual([0, 0, null, 0])
  })
})

describe('brush mode', () => {
  function stroke(points: Array<[number, number]>): void {
    const [first, ...rest] = points
    chart.mouse('mousedown', ...first)
    for (const p of rest) {
      chart.mouse('mousemove', ...p)
      vi.advanceTimersByTime(16)
    }
    chart.mouse('mouseup', ...points[points.length - 1])
  }

  it('collects strokes, keeps samples at least 25 px apart, and starts again after a stop', () => {
    vi.useFakeTimers()
    drawings.activateTool('brush')
    // 10 px steps: only every third sample is far enough from the last kept point.
    stroke([[100, 100], [110, 100], [120, 100], [130, 100], [140, 100], [150, 100], [160, 100]])
    const strokes = () => drawings.serializeDrawings().filter((d) => d.points.length > 0)
    expect(strokes().map((d) => d.points.length)).toEqual([3])
    drawings.stopBrush()
    stroke([[100, 200], [200, 200]])
    expect(strokes()).toHaveLength(1)
    drawings.activateTool('brush')
    stroke([[100, 300], [200, 300]])
    expect(strokes().map((d) => d.points.length)).toEqual([3, 2])
    // The mode itself is no drawing once stopped.
    drawings.stopBrush()
    expect(drawings.serializeDrawings().every((d) => d.points.length > 0)).toBe(true)
    expect(drawings.activeTools.value).toEqual([])
  })

  it('a second start while brush mode runs makes no second mode', () => {
    vi.useFakeTimers()
    drawings.activateTool('brush')
    drawings.activateTool('brush')
    stroke([[100, 100], [200, 100]])
    expect(drawings.serializeDrawings().filter((d) => d.points.length > 0)).toHaveLength(1)
  })
})

describe('typing a text', () => {
  function startText(): string {
    drawings.activateTool('text')
    chart.click(xAt(10), yOf(1.15))
    return drawings.activeTools.value.at(-1)!.id
  }
  const text = (id: string) => (manager().getTool(id)?.serialize().extra?.text ?? null) as string | null

  it('takes typed characters, Backspace and Enter', () => {
    const id = startText()
    expect(text(id)).toBe('Type here...')
    expect(['H', 'i', '!'].map((k) => key(k).defaultPrevented)).toEqual([true, true, true])
    expect(text(id)).toBe('Hi!')
    key('Backspace')
    expect(text(id)).toBe('Hi')
    key('Enter')
    key('x')
    expect(text(id)).toBe('Hi')
  })

  it.each([
    ['Enter after only spaces', [' ', ' ', 'Enter']],
    ['Enter with nothing typed', ['Enter']],
    ['Escape', ['a', 'Escape']],
    ['Backspace down to nothing, then Enter', ['a', 'Backspace', 'Enter']],
  ])('removes the text on %s', (_name, keys) => {
    const id = startText()
    for (const k of keys) key(k)
    expect(manager().getTool(id)).toBeUndefined()
  })

  it('finishes at a click outside its box', () => {
    const id = startText()
    key('o')
    key('k')
    chart.click(xAt(60), yOf(1.05))
    key('x')
    expect(text(id)).toBe('ok')
  })

  it('leaves keys typed into a field to the field', () => {
    const id = startText()
    key('a')
    const input = document.body.appendChild(document.createElement('input'))
    expect([key('b', input).defaultPrevented, key('Backspace', input).defaultPrevented]).toEqual([false, false])
    expect(text(id)).toBe('a')
    input.remove()
  })

  it('Backspace while typing never deletes another selected drawing', () => {
    const line = placeTrendLine()
    chart.click(xAt(20), yOf(1.1))
    chart.focus()
    startText()
    key('a')
    key('Backspace')
    expect(manager().getTool(line)).toBeDefined()
    key('Enter')
    chart.click(xAt(20), yOf(1.1))
    key('Backspace')
    expect(manager().getTool(line)).toBeUndefined()
  })
})
