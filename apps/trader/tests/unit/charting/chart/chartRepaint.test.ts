import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { REPAINT_CHANGES, contextOf, patchCanvasTarget, patchRepaint, sameColumns, stampColumns } from '../../../../tools/chartRepaint.mjs'

const FIELDS = { items: 'items', range: 'range', spacing: 'spacing', x: 'x', time: 'time', center: 'center', columnTime: 'time' }

interface Data { items: Array<{ x: number; time: number }>; range: { from: number; to: number } | null; spacing: number }

const data = (xs: number[], from = 0, spacing = 6): Data => ({
  items: xs.map((x, i) => ({ x, time: i })),
  range: { from, to: xs.length },
  spacing,
})
// Columns as the library makes them for `d` at `ratio`, stamped.
function columnsFor(d: Data, ratio: number) {
  const columns = d.items.slice(d.range!.from, d.range!.to).map((item) => ({ center: item.x * ratio, time: item.time }))
  stampColumns(columns, d, ratio, FIELDS)
  return columns
}

describe('keeping a histogram\'s columns across repaints', () => {
  const shown = data([10, 16, 22, 28], 1)
  const columns = columnsFor(shown, 2)

  it.each([
    ['the same bars in the same places', shown, 2, true],
    ['a bar at another place', data([10, 16, 23, 28], 1), 2, false],
    ['the view moved by a bar', data([10, 16, 22, 28, 34], 2), 2, false],
    ['another bar spacing', data([10, 16, 22, 28], 1, 7), 2, false],
    ['another pixel ratio', shown, 1, false],
    ['no bars in view', { ...shown, range: null }, 2, false],
  ] as const)('%s: kept %s', (_n, d, ratio, kept) => {
    expect(sameColumns(columns, d, ratio, FIELDS)).toBe(kept)
  })

  it('never keeps columns not made through it', () => {
    const unstamped = shown.items.slice(1).map((item) => ({ center: item.x * 2, time: item.time }))
    expect(sameColumns(unstamped, shown, 2, FIELDS)).toBe(false)
    expect(sameColumns([], data([]), 2, FIELDS)).toBe(false)
  })
})

describe('the repaint changes to the installed chart library', () => {
  const dist = (build: string) =>
    readFileSync(path.resolve(__dirname, `../../../../node_modules/lightweight-charts/dist/lightweight-charts.${build}.mjs`), 'utf8')

  it.each(['production', 'development'] as const)('makes each change at its one site in the %s build', (build) => {
    const patched = patchRepaint(dist(build), build)
    for (const change of Object.values(REPAINT_CHANGES)) {
      expect(patched.split(change[build].to).length - 1).toBe(1)
      expect(patched).not.toContain(change[build].from)
    }
    expect(patched).toContain('const __sameColumns = ')
  })

  it('refuses code it does not know rather than shipping it unchanged', () => {
    expect(() => patchRepaint('export const x = 1', 'production')).toThrow(/expected 1 site of the histogram columns change/)
  })
})

describe('keeping each canvas\'s context', () => {
  it('asks a canvas once, and a canvas that gave none again', () => {
    const contexts = new WeakMap<object, object>()
    const asked: string[] = []
    const canvas = (name: string, context: object | null) => ({ getContext: () => (asked.push(name), context) })
    const a = canvas('a', { of: 'a' })
    const b = canvas('b', { of: 'b' })
    const none = canvas('none', null)
    for (let i = 0; i < 3; i++) {
      expect(contextOf(contexts, a)).toEqual({ of: 'a' })
      expect(contextOf(contexts, b)).toEqual({ of: 'b' })
      expect(contextOf(contexts, none)).toBeNull()
    }
    expect(asked).toEqual(['a', 'b', 'none', 'none', 'none'])
  })

  it('changes the installed canvas helper at its one site and refuses other code', () => {
    const file = readFileSync(path.resolve(__dirname, '../../../../node_modules/fancy-canvas/canvas-rendering-target.mjs'), 'utf8')
    const patched = patchCanvasTarget(file)
    expect(patched.split('__contextOf(binding.canvasElement, contextOptions)').length - 1).toBe(1)
    expect(patched.split("getContext('2d', contextOptions)").length - 1).toBe(1)
    expect(() => patchCanvasTarget('export const x = 1')).toThrow(/expected 1 site of the context lookup/)
  })
})
