import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { keepBarItems, patchChartLibrary } from '../../../../tools/chartRows.mjs'

interface Row { index: number; close: number }
interface Item { time: number; close: number }

const make = (row: Row): Item => ({ time: row.index, close: row.close })
// Each rebuild's items as they were then: the helper updates the list it is given in place.
const rebuild = (items: Item[], view: { __barRows?: Row[] }, rows: Row[]) => [...keepBarItems([...items], view, rows, make, 'time', 'index')]

describe('keeping the drawing items of unchanged bars', () => {
  it('keeps the items of the same rows and makes new ones for replaced, renumbered and added rows', () => {
    const rows: Row[] = [0, 1, 2, 3].map((i) => ({ index: i, close: i }))
    const view: { __barRows?: Row[] } = {}
    const first = rebuild([], view, rows)
    expect(first.map((i) => i.close)).toEqual([0, 1, 2, 3])

    // The library's update of the newest bar: the same array, its last row replaced.
    rows[3] = { index: 3, close: 30 }
    const second = rebuild(first, view, rows)
    expect(second.slice(0, 3).every((item, i) => item === first[i])).toBe(true)
    expect(second[3]).toEqual({ time: 3, close: 30 })

    // A bar inserted before renumbers the rows after it in place; a bar added at the end.
    rows[2].index = 5
    rows.push({ index: 6, close: 6 })
    const third = rebuild(second, view, rows)
    expect(third[2]).not.toBe(second[2])
    expect(third[2]).toEqual({ time: 5, close: 2 })
    expect(third[1]).toBe(second[1])
    expect(third).toHaveLength(5)

    // Fewer rows (bars taken away): only those left.
    expect(rebuild(third, view, rows.slice(0, 2))).toEqual([third[0], third[1]])
  })

  it('makes every item anew for a view that has not been built through it', () => {
    const rows: Row[] = [{ index: 0, close: 1 }]
    const stale = [{ time: 0, close: 99 }]
    expect(rebuild(stale, {}, rows)).toEqual([{ time: 0, close: 1 }])
  })
})

describe('the change to the installed chart library', () => {
  const dist = (build: string) =>
    readFileSync(path.resolve(__dirname, `../../../../node_modules/lightweight-charts/dist/lightweight-charts.${build}.mjs`), 'utf8')

  it.each(['production', 'development'] as const)('finds its three rebuild sites in the %s build', (build) => {
    const code = dist(build)
    const patched = patchChartLibrary(code, build)
    expect(patched.match(/=__keepBarItems\(/g)).toHaveLength(3)
    expect(patched).not.toBe(code)
  })

  it('refuses code it does not know rather than shipping it unchanged', () => {
    expect(() => patchChartLibrary('export const x = 1', 'production')).toThrow(/expected 3 bar item rebuilds/)
    // A version whose row list makes its index list another way.
    const other = dist('development').replace('this._private__indices = plotRows.map(', 'this._private__indices = Array.from(plotRows, ')
    expect(() => patchChartLibrary(other, 'development')).toThrow(/expected 1 site of the index list change/)
  })
})
