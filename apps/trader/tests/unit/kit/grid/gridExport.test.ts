import { describe, expect, it } from 'vitest'
import { buildClipboardText, buildSpreadsheetXml, findMenuItem, keyMenuItems, pageCount, pageWindow, spreadsheetText, type MenuItemLike } from "@/kit/grid"
import { FORMULA_PAYLOADS, isFormula, readDelimited, withoutApostrophes } from '../../support/spreadsheet'

const cols = [{ id: 'ticket', header: 'Ticket' }, { id: 'symbol', header: 'Symbol' }, { id: 'profit', header: 'Profit' }]

describe('spreadsheet export', () => {
  it('types cells by the raw value and escapes text', () => {
    const xml = buildSpreadsheetXml(cols, [
      { ticket: 7, symbol: 'A&B <"x">', profit: '12.5' },
      { ticket: null, symbol: undefined, profit: -3 },
    ])
    const cells = [...xml.matchAll(/<Data ss:Type="(\w+)">([^<]*)<\/Data>/g)].map((m) => `${m[1]}:${m[2]}`)
    expect(cells).toEqual([
      'String:Ticket', 'String:Symbol', 'String:Profit',
      'Number:7', 'String:A&amp;B &lt;&quot;x&quot;&gt;', 'String:12.5',
      'String:', 'String:', 'Number:-3',
    ])
    expect(xml.startsWith('<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>')).toBe(true)
    expect(xml).toContain('<Worksheet ss:Name="Sheet1">')
  })

  it('always produces a readable document', () => {
    const xml = buildSpreadsheetXml(cols, [{ ticket: NaN, symbol: 'bad\u0001\uD800text', profit: Infinity }])
    expect(xml).toContain('<Data ss:Type="String">NaN</Data>')
    expect(xml).toContain('<Data ss:Type="String">badtext</Data>')
    expect(xml).toContain('<Data ss:Type="String">Infinity</Data>')
    const doc = new DOMParser().parseFromString(xml, 'application/xml')
    expect(doc.getElementsByTagName('parsererror')).toHaveLength(0)
  })
})

describe('clipboard and CSV text', () => {
  it('joins values by TAB and lines by LF with empty text for missing values', () => {
    expect(buildClipboardText(cols, [{ ticket: 1, symbol: 'EURUSD', profit: null }, { ticket: 2, symbol: 'XAUUSD', profit: 4.5 }]))
      .toBe('Ticket\tSymbol\tProfit\n1\tEURUSD\t\n2\tXAUUSD\t4.5')
  })

  const cells: [unknown, string][] = [
    ['=HYPERLINK("x")', '\'=HYPERLINK("x")'],
    ['+1+1', '\'+1+1'],
    ['@SUM(A1)', '\'@SUM(A1)'],
    ['-cmd', '\'-cmd'],
    ['\t=1+2', '\t\'=1+2'],
    ['\r@x', '\r\'@x'],
    ['\tx', '\tx'],
    [' =1', "' =1"],
    ['"=1"', `'"=1"`],
    ['x;=1, -2+3', "x;'=1,' -2+3"],
    ['1;-1', '1;-1'],
    ['\uff1d1', "'\uff1d1"],
    ['-12.5', '-12.5'],
    ['+3', '+3'],
    [-4, '-4'],
    ['EURUSD', 'EURUSD'],
    ['', ''],
    [null, ''],
  ]
  it.each(cells)('spreadsheetText(%j) = %j', (v, want) => expect(spreadsheetText(v)).toBe(want))

  it('pastes no payload as a formula, each one cell of its own row', () => {
    const text = buildClipboardText(cols, FORMULA_PAYLOADS.map((p, i) => ({ ticket: i, symbol: p, profit: p })))
    const read = readDelimited(text, '\t')
    expect(read.flat().filter(isFormula)).toEqual([])
    expect(read.map((r) => r.length)).toEqual(Array(FORMULA_PAYLOADS.length + 1).fill(3))
    // What was sent reads back, its tabs and line breaks as spaces, behind an apostrophe when needed.
    expect(read.slice(1).map((r) => withoutApostrophes(r[1]!))).toEqual(FORMULA_PAYLOADS.map((p) => p.replace(/[\t\r\n]+/g, ' ')))
  })
})

describe('pager numbers', () => {
  const windows: [number, number, number[]][] = [
    [1, 10, [1, 2, 3, 4, 5]],
    [5, 10, [3, 4, 5, 6, 7]],
    [10, 10, [6, 7, 8, 9, 10]],
    [2, 3, [1, 2, 3]],
  ]
  it.each(windows)('page %d of %d shows %j', (current, pages, want) => expect(pageWindow(current, pages)).toEqual(want))
  it('counts at least one page', () => {
    expect(pageCount(95, 10)).toBe(10)
    expect(pageCount(0, 10)).toBe(1)
  })
})

describe('context menu keys', () => {
  it('keys items by path so equal labels never collide', () => {
    const ran: string[] = []
    const items = keyMenuItems<MenuItemLike>([
      { label: 'CSV', command: () => ran.push('top') },
      { label: 'Export', children: [{ label: 'CSV', command: () => ran.push('export') }] },
      { separator: true },
      { label: 'CSV', command: () => ran.push('second') },
    ])
    expect(items.map((i) => i.key)).toEqual(['CSV', 'Export', 'sep-2', 'CSV#1'])
    expect(items[1]!.children!.map((i) => i.key)).toEqual(['Export/CSV'])
    ;(findMenuItem(items, 'Export/CSV')!.command as () => void)()
    ;(findMenuItem(items, 'CSV#1')!.command as () => void)()
    expect(ran).toEqual(['export', 'second'])
  })
})
