import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Time } from 'lightweight-charts'
import {
  createArrowTool,
  createBrushTool,
  createCircleTool,
  createFibonacciExtensionTool,
  createFibonacciFanTool,
  createFibonacciTool,
  createGanttTool,
  createHorizontalLineTool,
  createPositionTool,
  createRectangleTool,
  createRulerTool,
  createTextTool,
  createTrendLineTool,
  createVerticalLineTool,
  restoreToolFromData,
  type DrawingContext,
  type DrawingTool,
  type SerializedDrawing,
} from '@/charting'
import { makeFakeChart, timeAt, type FakeChart } from './fakeChart'

const pt = (bar: number, price: number) => ({ time: timeAt(bar), price })

interface ToolCase {
  name: string
  make: (ctx: DrawingContext) => DrawingTool
  /** [x, y, hit?]; a fourth `true` selects the tool first. */
  hits: Array<[number, number, boolean, boolean?]>
  handles: Array<[number, number, string | number | null]>
  /** Each drag starts from a fresh tool. */
  drags: Array<{ handle: string | number; steps: Array<[number, number]>; points?: Array<[number, number]>; extra?: Record<string, unknown> }>
}

// Bar i is at x = 5 + 10 i; price p at y = (1.2 - p) * 2000 (1.15 -> 100, 1.1 -> 200, 1.05 -> 300).
const CASES: ToolCase[] = [
  {
    name: 'trend line',
    make: (ctx) => createTrendLineTool(ctx, { point1: pt(10, 1.15), point2: pt(30, 1.05) }),
    hits: [[205, 200, true], [205, 207, true], [205, 215, false], [400, 395, false]],
    handles: [[108, 103, 'point1'], [305, 300, 'point2'], [205, 205, 'line'], [0, 0, null]],
    drags: [
      { handle: 'point2', steps: [[40, 1.0]], points: [[10, 1.15], [40, 1.0]] },
      { handle: 'line', steps: [[20, 1.1]], points: [[20, 1.1], [40, 1.0]] },
    ],
  },
  {
    name: 'horizontal line',
    make: (ctx) => createHorizontalLineTool(ctx, { price: 1.1 }),
    hits: [[50, 207, true], [700, 193, true], [50, 209, false]],
    handles: [[50, 200, 'line'], [50, 220, null]],
    drags: [{ handle: 'line', steps: [[0, 1.12]], points: [[NaN, 1.12]] }],
  },
  {
    name: 'vertical line',
    make: (ctx) => createVerticalLineTool(ctx, { time: timeAt(20) }),
    hits: [[212, 50, true], [198, 390, true], [214, 50, false]],
    handles: [[205, 10, 'line'], [250, 10, null]],
    drags: [{ handle: 'line', steps: [[25, 1.0]], points: [[25, 0]] }],
  },
  {
    name: 'Fibonacci retracement',
    make: (ctx) => createFibonacciTool(ctx, { point1: pt(10, 1.1), point2: pt(30, 1.2) }),
    // 50% sits at y 100, 38.2% at 76.4, 61.8% at 123.6.
    hits: [[205, 104, true], [205, 112, false], [320, 100, false]],
    handles: [[105, 200, 'point1'], [305, 0, 'point2'], [205, 100, null]],
    drags: [{ handle: 'point2', steps: [[30, 1.25]], points: [[10, 1.1], [30, 1.25]] }],
  },
  {
    name: 'Fibonacci extension',
    make: (ctx) => createFibonacciExtensionTool(ctx, { point1: pt(10, 1.1), point2: pt(20, 1.2), point3: pt(30, 1.15) }),
    // Level 0 runs at C's price (y 100) from the left edge.
    hits: [[114, 200, true], [20, 108, true], [500, 111, false]],
    handles: [[120, 200, 'point1'], [205, 0, 'point2'], [305, 119, 'point3'], [305, 130, null]],
    drags: [{ handle: 'point3', steps: [[35, 1.1]], points: [[10, 1.1], [20, 1.2], [35, 1.1]] }],
  },
  {
    name: 'Fibonacci fan',
    make: (ctx) => createFibonacciFanTool(ctx, { point1: pt(10, 1.1), point2: pt(30, 1.2) }),
    // The 50% line runs from (105, 200) to (305, 100); the 38.2% one passes (205, 161.8).
    hits: [[205, 150, true], [205, 100, true], [205, 180, false]],
    handles: [[112, 207, 'point1'], [314, 9, 'point2'], [116, 200, null]],
    drags: [{ handle: 'point1', steps: [[5, 1.05]], points: [[5, 1.05], [30, 1.2]] }],
  },
  {
    name: 'rectangle',
    make: (ctx) => createRectangleTool(ctx, { point1: pt(10, 1.15), point2: pt(30, 1.05) }),
    hits: [[200, 200, true], [310, 200, false]],
    handles: [[105, 100, 'corner1'], [305, 100, 'corner2'], [105, 300, 'corner3'], [305, 300, 'corner4'], [200, 200, 'body'], [400, 400, null]],
    drags: [
      { handle: 'corner4', steps: [[40, 1.0]], points: [[10, 1.15], [40, 1.0]] },
      { handle: 'corner2', steps: [[40, 1.18]], points: [[10, 1.18], [40, 1.05]] },
      // The body follows the pointer with corner 1 under it.
      { handle: 'body', steps: [[20, 1.1]], points: [[20, 1.1], [40, 1.0]] },
    ],
  },
  {
    name: 'circle',
    make: (ctx) => createCircleTool(ctx, { center: pt(20, 1.1), radiusTime: 50, radiusPrice: 40 }),
    hits: [[240, 200, true], [205, 235, true], [250, 230, false]],
    handles: [[205, 200, 'center'], [255, 200, 'edge'], [205, 160, 'edge'], [230, 230, null]],
    drags: [
      { handle: 'edge', steps: [[30, 1.05]], points: [[20, 1.1]], extra: { radiusTime: 100, radiusPrice: 100 } },
      { handle: 'center', steps: [[25, 1.12]], points: [[25, 1.12]] },
    ],
  },
  {
    name: 'arrow',
    make: (ctx) => createArrowTool(ctx, { points: [pt(10, 1.1), pt(20, 1.15), pt(30, 1.1)] }),
    hits: [[155, 150, true], [305, 205, true], [155, 170, false]],
    handles: [[205, 100, 1], [105, 200, 0], [155, 150, null]],
    drags: [{ handle: 2, steps: [[35, 1.0]], points: [[10, 1.1], [20, 1.15], [35, 1.0]] }],
  },
  {
    name: 'brush stroke',
    make: (ctx) => createBrushTool(ctx, { points: [pt(10, 1.1), pt(20, 1.1)] }),
    hits: [[150, 218, true], [150, 222, false]],
    handles: [[150, 210, 'stroke'], [150, 230, null]],
    // The first step only records the pointer; the next moves every point by the change.
    drags: [{ handle: 'stroke', steps: [[20, 1.1], [25, 1.12]], points: [[15, 1.12], [25, 1.12]] }],
  },
  {
    name: 'text',
    make: (ctx) => createTextTool(ctx, { time: timeAt(10), price: 1.15, text: 'Hello' }),
    // One-line estimate: 5 x 0.6 x 14 + 2 x 8 = 58 wide, 14 + 16 = 30 high.
    hits: [[155, 125, true], [165, 110, false], [100, 110, false]],
    handles: [[110, 105, 'anchor'], [140, 115, null]],
    drags: [{ handle: 'anchor', steps: [[15, 1.12]], points: [[15, 1.12]] }],
  },
  {
    name: 'ruler',
    make: (ctx) => createRulerTool(ctx, { point1: pt(10, 1.1), point2: pt(13, 1.13) }),
    // (128.9, 174.5) is 10 px off the segment (105, 200)-(135, 140).
    hits: [[120, 170, true], [128.94, 174.47, false], [128.94, 174.47, true, true]],
    handles: [[105, 200, 'point1'], [135, 140, 'point2'], [120, 170, null]],
    drags: [{ handle: 'point1', steps: [[8, 1.09]], points: [[8, 1.09], [13, 1.13]] }],
  },
  {
    name: 'position',
    make: (ctx) => createPositionTool(ctx, { entryPrice: 1.1, entryTime: timeAt(10), endTime: timeAt(30), takeProfit: 1.15, stopLoss: 1.08 }),
    hits: [[200, 150, true], [200, 230, true], [105, 150, true], [350, 150, false], [200, 90, false]],
    handles: [[105, 100, 'tp'], [105, 240, 'sl'], [305, 100, 'tp-right'], [305, 240, 'sl-right'], [200, 205, 'entry'], [200, 150, 'move'], [400, 150, null]],
    drags: [
      { handle: 'move', steps: [[20, 1.12]], points: [[20, 1.12]], extra: { takeProfit: 1.17, stopLoss: 1.1, endTime: timeAt(40) } },
      { handle: 'sl-right', steps: [[35, 1.07]], points: [[10, 1.1]], extra: { stopLoss: 1.07, endTime: timeAt(35) } },
      { handle: 'tp', steps: [[12, 1.16]], points: [[12, 1.1]], extra: { takeProfit: 1.16 } },
    ],
  },
  {
    name: 'timeline',
    make: (ctx) => createGanttTool(ctx, { segments: [{ startTime: timeAt(10), endTime: timeAt(30), level: 0, label: 'A', color: '#F59E0B', category: 'x' }] }),
    // Row 0 spans y 50 to 90.
    hits: [[200, 70, true], [200, 95, false], [400, 70, false]],
    handles: [[200, 70, null]],
    drags: [],
  },
]

const round = (v: unknown) => (typeof v === 'number' ? Math.round(v * 1e9) / 1e9 : v)

function expectedPoint([bar, price]: [number, number]) {
  return { time: Number.isNaN(bar) ? null : timeAt(bar), price }
}

function roundedPoints(d: SerializedDrawing) {
  return d.points.map((p) => ({ time: p.time, price: round(p.price) }))
}

let chart: FakeChart
beforeEach(() => {
  chart = makeFakeChart()
})
afterEach(() => chart.destroy())

describe.each(CASES)('$name', ({ make, hits, handles, drags }) => {
  it('hit-tests its shape', () => {
    const tool = make(chart.ctx)
    for (const [x, y, expected, select] of hits) {
      tool.setSelected(select === true)
      expect(tool.hitTest(x, y), `hitTest(${x}, ${y})${select ? ' selected' : ''}`).toBe(expected)
    }
  })

  it('finds its handles', () => {
    const tool = make(chart.ctx)
    for (const [x, y, handle] of handles) expect(tool.hitTestEndpoint(x, y), `hitTestEndpoint(${x}, ${y})`).toBe(handle)
  })

  it('drags its handles', () => {
    // The timeline is never dragged: the manager finds nothing to call.
    if (drags.length === 0) expect('updateDrag' in make(chart.ctx)).toBe(false)
    for (const drag of drags) {
      const tool = make(chart.ctx) as DrawingTool & { updateDrag(t: Time, p: number): void }
      tool.setSelected(true)
      tool.startDrag(drag.handle)
      for (const [bar, price] of drag.steps) tool.updateDrag(timeAt(bar), price)
      tool.stopDrag()
      const saved = tool.serialize()
      if (drag.points) expect(roundedPoints(saved), `points after dragging ${drag.handle}`).toEqual(drag.points.map(expectedPoint))
      for (const [k, v] of Object.entries(drag.extra ?? {})) expect(round(saved.extra?.[k]), `${k} after dragging ${drag.handle}`).toEqual(v)
    }
  })

  it('comes back from its saved form the same, id included', () => {
    const saved = make(chart.ctx).serialize()
    const other = makeFakeChart()
    const restored = restoreToolFromData(other.ctx, JSON.parse(JSON.stringify(saved)))
    expect(restored.serialize()).toEqual(saved)
    expect(restored.id).toBe(saved.id)
    other.destroy()
  })
})

describe('saved forms', () => {
  it('a retracement using the extended ratios saves the standard list and comes back extended', () => {
    const tool = createFibonacciTool(chart.ctx, { point1: pt(10, 1.1), point2: pt(30, 1.2), useExtended: true })
    const saved = tool.serialize()
    expect(saved.extra).toEqual({ levels: [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1], useExtended: true })
    const restored = restoreToolFromData(chart.ctx, saved) as ReturnType<typeof createFibonacciTool>
    expect(restored.getLevels().map((l) => l.ratio)).toContain(2.618)
  })

  it('keeps saved levels of an extension and a fan', () => {
    const levels = [{ level: 0.5, color: '#111111', label: 'half' }]
    for (const type of ['fibExtension', 'fibFan'] as const) {
      const restored = restoreToolFromData(chart.ctx, { type, points: [pt(10, 1.1), pt(20, 1.2), pt(30, 1.15)], style: {}, extra: { levels } })
      expect(restored.serialize().extra?.levels, type).toEqual(levels)
    }
  })

  it('writes a missing time as null and a missing price as 0', () => {
    const restored = restoreToolFromData(chart.ctx, { type: 'trendLine', points: [{ price: 1.1 } as never], style: {} })
    expect(restored.serialize().points).toEqual([{ time: null, price: 1.1 }, { time: null, price: 0 }])
  })

  it('refuses a type without a tool', () => {
    expect(() => restoreToolFromData(chart.ctx, { type: 'pitchfork', points: [], style: {} })).toThrow('Unknown drawing tool type: pitchfork')
  })

  it('takes no callbacks or ids from a saved style', () => {
    const restored = restoreToolFromData(chart.ctx, {
      id: 'trend-line_1_a',
      type: 'trendLine',
      points: [pt(10, 1.1), pt(20, 1.2)],
      style: { id: 'other', onUpdate: 'boom', point1: pt(50, 2), lineColor: '#123456' },
    }) as ReturnType<typeof createTrendLineTool>
    restored.startDrag('point2')
    expect(() => restored.updateDrag(timeAt(30), 1.3)).not.toThrow()
    const saved = restored.serialize()
    expect(saved.id).toBe('trend-line_1_a')
    expect(saved.points[0]).toEqual(pt(10, 1.1))
    expect(saved.style.lineColor).toBe('#123456')
  })
})
