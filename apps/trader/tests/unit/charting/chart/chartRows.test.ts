import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { indexChanged, keepBarItems, patchChartLibrary, rowsChanged } from '../../../../tools/chartRows.mjs'

interface Row { index: number; close: number }
interface Item { time: number; close: number }

const make = (row: Row): Item => ({ time: row.index, close: row.close })
// Each rebuild's items as they were then: the helper updates the list it is given in place.
const rebuild = (items: Item[], view: { __barRows?: Row[] }, rows: Row[], series: object = {}) => [...keepBarItems([...items], view, series, rows, make, 'time', 'index')]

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

describe('checking only the rows the data layer changed', () => {
  // A series of five rows built once, then changed in place as `change` says, noted or not: each item's close@time.
  function after(change: (rows: Row[], series: object) => void) {
    const rows: Row[] = [0, 1, 2, 3, 4].map((i) => ({ index: i, close: i }))
    const view = {}
    const series = {}
    rowsChanged(series, rows, 4)
    const first = rebuild([], view, rows, series)
    change(rows, series)
    return rebuild(first, view, rows, series).map((item) => `${item.close}@${item.time}`)
  }

  it.each([
    // Not noted: taken for unchanged.
    ['a row replaced in place without a note', (r: Row[]) => (r[1] = { index: 1, close: 10 }), ['0@0', '1@1', '2@2', '3@3', '4@4']],
    ['the newest row replaced', (r: Row[], s: object) => (rowsChanged(s, r, 4), (r[4] = { index: 4, close: 40 })), ['0@0', '1@1', '2@2', '3@3', '40@4']],
    ['a row added', (r: Row[], s: object) => (rowsChanged(s, r, 4), r.push({ index: 5, close: 5 })), ['0@0', '1@1', '2@2', '3@3', '4@4', '5@5']],
    ['rows renumbered from a time index on', (r: Row[], s: object) => (indexChanged(s, 3), r.slice(2).forEach((row) => row.index++)), ['0@0', '1@1', '2@3', '3@4', '4@5']],
    ['a history row replaced', (r: Row[], s: object) => (indexChanged(s, 1), (r[1] = { index: 1, close: 10 })), ['0@0', '10@1', '2@2', '3@3', '4@4']],
    ['rows taken away, then as many added', (r: Row[], s: object) => (r.splice(-2), rowsChanged(s, r, r.length), r.push({ index: 3, close: 30 }, { index: 4, close: 40 })), ['0@0', '1@1', '2@2', '30@3', '40@4']],
  ] as const)('%s', (_n, change, closes) => {
    expect(after(change)).toEqual(closes)
  })

  it('checks every row of another list than the series noted, and after a rebuild from another list', () => {
    // Rows renumbered in place are caught by the full check only.
    expect(after((r, s) => (rowsChanged(s, [...r], 4), r.forEach((row) => row.index++)))).toEqual(['0@1', '1@2', '2@3', '3@4', '4@5'])
    const rows: Row[] = [0, 1, 2].map((i) => ({ index: i, close: i }))
    const series = {}
    const view = {}
    rowsChanged(series, rows, 2)
    const first = rebuild([], view, rows, series)
    rebuild(first, view, rows.slice(), series)
    rows[0] = { index: 0, close: 9 }
    rowsChanged(series, rows, 2)
    expect(rebuild(first, view, rows, series).map((i) => i.close)).toEqual([9, 1, 2])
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
    // A data layer that changes its newest row otherwise.
    const rows = dist('production').replace('mg(t,i){let n=this.hg.get(t);', 'mg(t,i){const n=this.hg.get(t);')
    expect(() => patchChartLibrary(rows, 'production')).toThrow(/expected 1 site of the newest row change/)
  })
})
