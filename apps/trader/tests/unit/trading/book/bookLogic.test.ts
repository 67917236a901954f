import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  BOOK_VIEW_KEY, filterSymbols, flattenAllSymbols, formatBookPrice, formatSpreadPoints, moveSelection, readBookView, storeBookView,
  visibleRowRange, wantedCodes, badgeColor, type SymbolSearchItem,
} from '@/trading/book'

const item = (code: string, extra: Partial<SymbolSearchItem> = {}): SymbolSearchItem => ({
  id: 0, code, displayName: '', description: '', digits: 5, isFavorite: false, isDefault: false, isDefaultFavorite: false, ...extra,
})

describe('formatSpreadPoints', () => {
  it.each([
    [1.1, 1.10012, 5, '12'],
    [151.2, 151.209, 3, '9'],
    [1.1, 1.10012, NaN, '12'],
    [1.1, 1.1, 5, '0'],
    [1.10012, 1.1, 5, '-'],
    [0, 1.1, 5, '-'],
    [1.1, undefined, 5, '-'],
  ])('bid %s ask %s digits %s reads %s', (bid, ask, digits, text) => {
    expect(formatSpreadPoints(bid, ask, digits)).toBe(text)
  })
})

describe('formatBookPrice', () => {
  it.each([
    [1.08533, 5, '1.08533'],
    [151.234, 3, '151.234'],
    [2034.5, 2, '2034.50'],
    [1.1, NaN, '1.10000'],
    [undefined, 3, '0.000'],
    [NaN, 5, '0.00000'],
  ])('%s in %s digits reads %s', (value, digits, text) => {
    expect(formatBookPrice(value, digits)).toBe(text)
  })
})

describe('rows whose prices the book holds', () => {
  it.each([
    { name: 'row 100 of 500 with 10 rows visible', total: 500, vp: { scrollTop: 4500, height: 450 }, range: [80, 130] },
    { name: 'the top of the list', total: 500, vp: { scrollTop: 0, height: 450 }, range: [0, 30] },
    { name: 'a part row shown at the bottom', total: 500, vp: { scrollTop: 4500, height: 460 }, range: [80, 131] },
    { name: 'the end of the list', total: 120, vp: { scrollTop: 4950, height: 450 }, range: [90, 120] },
    { name: 'before layout', total: 500, vp: null, range: [0, 40] },
    { name: 'before layout, short list', total: 12, vp: { scrollTop: 0, height: 0 }, range: [0, 12] },
    { name: 'an empty list', total: 0, vp: { scrollTop: 0, height: 450 }, range: [0, 0] },
  ])('$name', ({ total, vp, range }) => {
    expect(visibleRowRange(total, vp)).toEqual(range)
  })

  it('wants every favourite, but only the visible rows of all symbols', () => {
    const list = Array.from({ length: 200 }, (_, i) => ({ code: `S${i}` }))
    expect(wantedCodes(list, 'favorites', { scrollTop: 4500, height: 450 })).toHaveLength(200)
    expect(wantedCodes(list, 'all', { scrollTop: 4500, height: 450 })).toEqual(list.slice(80, 130).map((s) => s.code))
    expect(wantedCodes([], 'favorites', null)).toEqual([])
  })
})

describe('book lists', () => {
  it('flattens all symbols: default first, then favourites, server order inside each', () => {
    const list = flattenAllSymbols({
      totalResults: 5,
      results: [
        { groupPath: 'Forex/Majors', symbols: [item('USDCHF'), item('GBPUSD', { isFavorite: true }), item('EURUSD', { isDefault: true, isFavorite: true, displayName: 'EUR/USD', description: 'Euro' })] },
        { groupPath: 'Metals', symbols: [item('XAGUSD', { isFavorite: true }), item('XAUUSD', { isDefault: true })] },
      ],
    })
    expect(list.map((s) => s.code)).toEqual(['EURUSD', 'XAUUSD', 'GBPUSD', 'XAGUSD', 'USDCHF'])
    expect(list[0]).toMatchObject({ name: 'EUR/USD', description: 'Euro' })
    expect(list[1]).toMatchObject({ name: 'XAUUSD', description: 'Metals' })
  })

  it('filters by code, name, display name or description, ignoring case and outer spaces', () => {
    const list = [
      item('EURUSD', { name: 'EUR/USD' }),
      item('XAUUSD', { description: 'Gold vs US Dollar' }),
      item('GER40', { description: 'Germany 40 index', displayName: 'DAX 40' }),
      item('EURJPY', { description: 'Euro vs Yen' }),
    ]
    expect(filterSymbols(list, ' usd ').map((s) => s.code)).toEqual(['EURUSD', 'XAUUSD'])
    expect(filterSymbols(list, 'us dollar').map((s) => s.code)).toEqual(['XAUUSD'])
    expect(filterSymbols(list, 'dax').map((s) => s.code)).toEqual(['GER40'])
    expect(filterSymbols(list, '')).toHaveLength(4)
  })
})

describe('stored book view', () => {
  afterEach(() => {
    localStorage.clear()
    vi.restoreAllMocks()
  })

  it.each([[null, 'favorites'], ['all', 'all'], ['favorites', 'favorites'], ['ALL', 'favorites'], ['"all"', 'favorites']])(
    'stored %s reads %s',
    (stored, view) => {
      if (stored !== null) localStorage.setItem(BOOK_VIEW_KEY, stored)
      expect(readBookView()).toBe(view)
    },
  )

  it('reads favourites from unreadable storage and survives a refused write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('denied') })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('full') })
    expect(readBookView()).toBe('favorites')
    expect(() => storeBookView('all')).not.toThrow()
  })
})

describe('spotlight keyboard', () => {
  // Groups of 2, 3 and 1 items; the middle one collapsed in some cases.
  const sizes = [2, 3, 1]
  it.each([
    { from: { group: 0, item: 0 }, step: 1, collapsed: [], to: { group: 0, item: 1 } },
    { from: { group: 0, item: 1 }, step: 1, collapsed: [], to: { group: 1, item: 0 } },
    { from: { group: 0, item: 1 }, step: 1, collapsed: [1], to: { group: 2, item: 0 } },
    { from: { group: 2, item: 0 }, step: 1, collapsed: [], to: { group: 2, item: 0 } },
    { from: { group: 1, item: 0 }, step: -1, collapsed: [], to: { group: 0, item: 1 } },
    { from: { group: 2, item: 0 }, step: -1, collapsed: [], to: { group: 1, item: 2 } },
    { from: { group: 2, item: 0 }, step: -1, collapsed: [1], to: { group: 0, item: 1 } },
    { from: { group: 0, item: 0 }, step: -1, collapsed: [], to: { group: 0, item: 0 } },
    { from: null, step: 1, collapsed: [0], to: { group: 1, item: 0 } },
    { from: { group: 1, item: 1 }, step: 1, collapsed: [1], to: { group: 0, item: 0 } },
  ] as const)('$step from $from with $collapsed collapsed goes to $to', ({ from, step, collapsed, to }) => {
    expect(moveSelection(sizes, new Set(collapsed), from, step)).toEqual(to)
  })

  it('has nothing to select when every group is collapsed', () => {
    expect(moveSelection(sizes, new Set([0, 1, 2]), null, 1)).toBeNull()
  })

  it('colours badges by the sum of the code characters', () => {
    // "AB" = 65 + 66 = 131 -> 1 -> the second colour.
    expect(badgeColor('AB')).toBe('#10B981')
    expect(badgeColor('')).toBe('#3B82F6')
  })
})
