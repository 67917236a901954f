import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { DRAWING_TOOL_CATALOGUE, DRAWING_TOOLS, drawingToolOf, TOOLBAR_CATEGORIES } from '@/charting'
import { makeFakeChart, type FakeChart } from './fakeChart'

let chart: FakeChart
beforeEach(() => {
  chart = makeFakeChart()
})
afterEach(() => chart.destroy())

describe('drawing tool registry', () => {
  it.each(DRAWING_TOOLS.map((d) => [d.id, d] as const))('%s is its saved type; its kind is the tool\'s type and its id prefix', (id, def) => {
    const tool = def.create(chart.ctx)
    expect(tool.type).toBe(def.kind)
    expect(tool.serialize().type).toBe(id)
    expect(tool.id.startsWith(`${def.kind}_`)).toBe(true)
  })

  it('holds each id and kind once, and the side toolbar offers every tool once, in catalogue order', () => {
    const ids = DRAWING_TOOLS.map((d) => d.id)
    const kinds = DRAWING_TOOLS.map((d) => d.kind)
    expect(new Set(ids).size).toBe(ids.length)
    expect(new Set(kinds).size).toBe(kinds.length)
    // A kind never names another tool.
    for (const d of DRAWING_TOOLS) expect([drawingToolOf(d.id), drawingToolOf(d.kind)]).toEqual([d, d])
    expect(DRAWING_TOOL_CATALOGUE.map((e) => e.id)).toEqual(ids)
    const offered = TOOLBAR_CATEGORIES.flatMap((c) => c.entries).filter((e) => e.type === 'drawing').map((e) => e.id)
    expect(offered).toEqual(ids)
  })
})
