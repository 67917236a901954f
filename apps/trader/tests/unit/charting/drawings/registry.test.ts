import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { DRAWING_TOOL_CATALOGUE, DRAWING_TOOLS, TOOLBAR_CATEGORIES } from '@/charting'
import { makeFakeChart, type FakeChart } from './fakeChart'

let chart: FakeChart
beforeEach(() => {
  chart = makeFakeChart()
})
afterEach(() => chart.destroy())

describe('drawing tool registry', () => {
  it.each(DRAWING_TOOLS.map((d) => [d.id, d] as const))('%s is the tool\'s type, its saved type and its id prefix', (id, def) => {
    const tool = def.create(chart.ctx)
    expect(tool.type).toBe(id)
    expect(tool.serialize().type).toBe(id)
    expect(tool.id.startsWith(`${id}_`)).toBe(true)
  })

  it('holds each id once, and the side toolbar offers every tool once, in catalogue order', () => {
    const ids = DRAWING_TOOLS.map((d) => d.id)
    expect(new Set(ids).size).toBe(ids.length)
    expect(DRAWING_TOOL_CATALOGUE.map((e) => e.id)).toEqual(ids)
    const offered = TOOLBAR_CATEGORIES.flatMap((c) => c.entries).filter((e) => e.type === 'drawing').map((e) => e.id)
    expect(offered).toEqual(ids)
  })
})
