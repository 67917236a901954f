import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { shallowRef } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { LineStyle, type IChartApi, type ISeriesApi, type SeriesType } from 'lightweight-charts'
import { createDraggablePriceLine, DraggablePriceLine, libraryLineStyle, useAlertLines } from '@/charting/lines'
import { defaultLevels, isBuyPosition, isSellOrder, isWorkingOrder, moneyText, numberOf, orderEntryPrice, orderKind, profitAtLevel } from '@/charting/lines/tradeRecords'
import { levelSideError } from '@/charting/lines/usePositionLines'
import { orderEntryTitle } from '@/charting/lines/useOrderLines'
import { readSwitch } from '@/charting/lines/useTradeLineToggles'
import { createTradeLineSet, TITLE_LATEST_MS } from '@/charting/lines/tradeLineSet'
import { useAlertsStore } from '@/trading/alerts'
import { makeFakeChart, priceAt, yOf, WIDTH, type FakeChart } from '../drawings/fakeChart'

// The fake chart's straight price scale, with price lines recorded and a right
// price scale 60 px wide.
const SCALE_PX = 60
function lineChart() {
  const fake = makeFakeChart()
  const made: { options: Record<string, unknown>; removed: boolean }[] = []
  const series = fake.ctx.series as unknown as Record<string, unknown>
  series.createPriceLine = (options: Record<string, unknown>) => {
    const entry = { options: { ...options }, removed: false }
    made.push(entry)
    return { applyOptions: (o: Record<string, unknown>) => Object.assign(entry.options, o), options: () => entry.options }
  }
  series.removePriceLine = (line: { options: () => Record<string, unknown> }) => {
    const entry = made.find((m) => m.options === line.options())
    if (entry) entry.removed = true
  }
  ;(fake.ctx.chart as unknown as Record<string, unknown>).priceScale = () => ({ width: () => SCALE_PX })
  fake.element.getBoundingClientRect = () => ({ left: 0, top: 0, width: WIDTH, height: 400, right: WIDTH, bottom: 400, x: 0, y: 0, toJSON: () => ({}) })
  return { fake, made, series: fake.ctx.series as ISeriesApi<SeriesType>, chart: fake.ctx.chart as IChartApi }
}

describe('reading the trading records', () => {
  it.each([
    [1.1, 1.1], ['1.10000', 1.1], [' 2 ', 2], ['', null], ['abc', null], [Infinity, null], [null, null], [undefined, null],
  ])('number of %j is %j', (v, n) => expect(numberOf(v)).toBe(n))

  it('tells sides, order kinds, entry prices and working orders from numbers or texts', () => {
    expect([isBuyPosition('BUY'), isBuyPosition('0'), isBuyPosition(0), isBuyPosition(1), isBuyPosition('sell')]).toEqual([true, true, true, false, false])
    expect([isSellOrder('Sell'), isSellOrder('1'), isSellOrder(1), isSellOrder(0), isSellOrder(undefined)]).toEqual([true, true, true, false, false])
    expect([orderKind(1), orderKind(2), orderKind(3), orderKind(0), orderKind('STOP_LIMIT'), orderKind(null)]).toEqual(['limit', 'stop', 'stop_limit', 'market', 'stop_limit', 'market'])
    expect(orderEntryPrice({ type: 1, limit_price: '1.2', stop_price: '1.3' })).toBe(1.2)
    expect(orderEntryPrice({ type: 'stop_limit', limit_price: '1.2', stop_price: '1.3' })).toBe(1.3)
    expect(orderEntryPrice({ type: 0, limit_price: '', stop_price: '1.3' })).toBe(1.3)
    expect(['Canceled', 'FILLED', 'rejected', 'expired', 'cancelled'].map(isWorkingOrder)).toEqual([false, false, false, false, false])
    expect([isWorkingOrder(undefined), isWorkingOrder('pending'), isWorkingOrder(0)]).toEqual([true, true, true])
    expect(orderEntryTitle({ type: 3, side: 1 }, 1.2345)).toBe('STOP LIMIT SELL 1.23450')
  })

  it('offers unset levels 0.07% from the entry on the losing and winning sides', () => {
    const buy = defaultLevels(1.1, true)
    expect([buy.stopLoss.toFixed(5), buy.takeProfit.toFixed(5)]).toEqual(['1.09923', '1.10077'])
    const sell = defaultLevels(1.1, false)
    expect([sell.stopLoss.toFixed(5), sell.takeProfit.toFixed(5)]).toEqual(['1.10077', '1.09923'])
  })

  it('figures the profit at a level net of commission and swap, only when it can be told', () => {
    const p = { avg_price: '1.10000', qty: '0.10', contract_size: 100000, cum_commission: '0.70', cum_swap: null }
    expect(profitAtLevel(p, true, 1.099)).toBeCloseTo(-10.7, 6)
    expect(profitAtLevel(p, false, 1.099)).toBeCloseTo(9.3, 6)
    expect(profitAtLevel({ ...p, contract_size: 0 }, true, 1.099)).toBeNull()
    expect(profitAtLevel({ ...p, qty: '' }, true, 1.099)).toBeNull()
    // A USDJPY position: one yen on 0.2 lot is 20000 JPY, in dollars at the server's rate.
    const jpy = { avg_price: '150.000', qty: '0.20', contract_size: 100000, conversion_rate: 1 / 151 }
    expect(profitAtLevel(jpy, true, 151)).toBeCloseTo(20000 / 151, 6)
    expect([moneyText(0), moneyText(12.345), moneyText(-3.2)]).toEqual(['+$0.00', '+$12.35', '-$3.20'])
  })

  it.each([
    ['sl', true, 1.09, null], ['sl', true, 1.1, 'sl/buy'], ['sl', false, 1.11, null], ['sl', false, 1.09, 'sl/sell'],
    ['tp', true, 1.11, null], ['tp', true, 1.1, 'tp/buy'], ['tp', false, 1.09, null], ['tp', false, 1.11, 'tp/sell'],
  ] as const)('a %s of a buy=%s at %d against 1.1: %s', (level, buy, price, error) => {
    const errors = { sl: { buy: 'sl/buy', sell: 'sl/sell' }, tp: { buy: 'tp/buy', sell: 'tp/sell' } }
    expect(levelSideError(errors, level, buy, price, 1.1)).toBe(error)
  })

  it.each([
    [null, true], ['1', true], ['true', true], ['0', false], ['yes', false], ['', false],
  ])('a stored view switch of %j reads as %s', (stored, on) => {
    if (stored === null) localStorage.removeItem('k')
    else localStorage.setItem('k', stored)
    expect(readSwitch('k')).toBe(on)
  })
})

describe('DraggablePriceLine', () => {
  let c: ReturnType<typeof lineChart>
  beforeEach(() => {
    c = lineChart()
  })
  afterEach(() => c.fake.destroy())

  it('fills a preset and maps the style codes onto the library\'s own', () => {
    createDraggablePriceLine(c.series, c.chart, { price: 1.1, type: 'stop-loss' })
    createDraggablePriceLine(c.series, c.chart, { price: 1.1, lineStyle: 3, axisLabelVisible: false })
    expect(c.made.map((m) => m.options)).toEqual([
      { price: 1.1, color: '#ef5350', lineWidth: 2, lineStyle: LineStyle.Dashed, axisLabelVisible: true, title: 'Stop Loss' },
      { price: 1.1, color: '#9E9E9E', lineWidth: 2, lineStyle: LineStyle.Dotted, axisLabelVisible: false, title: '' },
    ])
    expect([libraryLineStyle(0), libraryLineStyle(2), libraryLineStyle(3)]).toEqual([LineStyle.Solid, LineStyle.Dashed, LineStyle.Dotted])
  })

  function line(options: Partial<ConstructorParameters<typeof DraggablePriceLine>[2]> = {}) {
    const calls: string[] = []
    const l = new DraggablePriceLine(c.series, c.chart, {
      price: 1.1, color: '#111111', lineWidth: 2, lineStyle: 0, title: 'T', axisLabelVisible: true, draggable: true,
      onDragStart: (p) => calls.push(`start ${p.toFixed(4)}`),
      onDragEnd: (p) => calls.push(`end ${p.toFixed(4)}`),
      ...options,
    })
    return { l, calls, shown: () => c.made[c.made.length - 1].options }
  }
  const y = yOf(1.1)

  it('drags from a press within 5 px of the line, with the title from formatTitle, and keeps the press from the chart', () => {
    const { l, calls, shown } = line({ formatTitle: (p) => `at ${p.toFixed(4)}` })
    const press = c.fake.mouse('mousedown', 100, y + 5)
    expect(press.defaultPrevented).toBe(true)
    c.fake.mouse('mousemove', 100, yOf(1.09))
    expect(shown()).toMatchObject({ price: 1.09, title: 'at 1.0900' })
    c.fake.mouse('mouseup', 100, yOf(1.09))
    expect(calls).toEqual(['start 1.1000', 'end 1.0900'])
    expect(l.getPrice()).toBe(1.09)
    expect(shown()).toMatchObject({ title: 'T', color: '#111111' })
    expect(c.fake.element.style.cursor).toBe('default')
  })

  it('ignores presses off the line and on the price scale (its real width)', () => {
    const { calls } = line()
    expect(c.fake.mouse('mousedown', 100, y + 6).defaultPrevented).toBe(false)
    // Just left of the 60 px scale is the plot; a fixed 80 px rule would have called 730 the scale.
    expect(c.fake.mouse('mousedown', WIDTH - SCALE_PX + 1, y).defaultPrevented).toBe(false)
    c.fake.mouse('mouseup', WIDTH - SCALE_PX + 1, y)
    expect(c.fake.mouse('mousedown', WIDTH - 70, y).defaultPrevented).toBe(true)
    expect(calls).toEqual(['start 1.1000'])
  })

  it('tells a click (moved at most 4 px) from a drop, for lines with and without a click action', () => {
    const clicked: number[] = []
    const entry = line({ draggable: false, onClick: (p) => clicked.push(p) })
    c.fake.mouse('mousedown', 100, y)
    c.fake.mouse('mouseup', 104, y + 4)
    expect(clicked).toEqual([1.1])
    c.fake.mouse('mousedown', 100, y)
    c.fake.mouse('mouseup', 105, y)
    expect(clicked).toHaveLength(1)
    entry.l.remove()

    // A level line has no click: a 4 px move is still a drop.
    const level = line()
    c.fake.mouse('mousedown', 100, y)
    c.fake.mouse('mousemove', 100, y + 4)
    c.fake.mouse('mouseup', 100, y + 4)
    expect(level.calls).toEqual(['start 1.1000', `end ${priceAt(y + 4).toFixed(4)}`])
  })

  it('ends a drag when the pointer leaves the chart, and highlights the line under the pointer', () => {
    const { calls, shown } = line()
    c.fake.mouse('mousemove', 100, y)
    expect([shown().color, c.fake.element.style.cursor]).toEqual(['#000000', 'ns-resize'])
    c.fake.mouse('mousemove', 100, y + 50)
    expect([shown().color, c.fake.element.style.cursor]).toEqual(['#111111', 'default'])
    c.fake.mouse('mousedown', 100, y)
    c.fake.mouse('mousemove', 100, yOf(1.095))
    c.fake.mouse('mouseleave', 100, yOf(1.095))
    expect(calls).toEqual(['start 1.1000', 'end 1.0950'])
  })

  it('keeps the plain title when formatTitle throws, and stops listening once removed', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { l, calls, shown } = line({ formatTitle: () => { throw new Error('x') } })
    c.fake.mouse('mousedown', 100, y)
    c.fake.mouse('mousemove', 100, yOf(1.09))
    expect(shown().title).toBe('T')
    expect(error).toHaveBeenCalledWith('Error in formatTitle:', expect.any(Error))
    c.fake.mouse('mouseup', 100, yOf(1.09))
    l.remove()
    expect(c.made[0].removed).toBe(true)
    c.fake.mouse('mousedown', 100, yOf(1.09))
    expect(calls).toHaveLength(2)
  })
})

describe('alert lines', () => {
  let c: ReturnType<typeof lineChart>
  beforeEach(() => {
    setActivePinia(createPinia())
    vi.useFakeTimers()
    c = lineChart()
  })
  afterEach(() => {
    vi.useRealTimers()
    c.fake.destroy()
  })

  const alert = (id: number, over: Record<string, unknown> = {}) =>
    ({ id, name: '', target_price: '1.10000', condition: 1, status: 0, trigger_mode: 0, symbol_code: 'EURUSD', ...over }) as never

  async function shown(list: unknown[]) {
    const store = useAlertsStore()
    store.alerts = list as never
    const updates: unknown[] = []
    vi.spyOn(store, 'updateAlert').mockImplementation(async (id, body) => (updates.push([id, body]), undefined))
    const lines = useAlertLines(shallowRef(c.chart), shallowRef(c.series))
    await lines.showAlertsForSymbol('EURUSD')
    return { lines, store, updates }
  }

  it('draws the active alerts of the symbol only, in their condition\'s look', async () => {
    const { lines } = await shown([
      alert(1), alert(2, { condition: 2, name: 'Dip', target_price: '1.09' }), alert(3, { condition: 0 }),
      alert(4, { status: 1 }), alert(5, { symbol_code: 'GBPUSD' }),
    ])
    expect([...lines.alertLines.value.keys()]).toEqual([1, 2, 3])
    expect(c.made.map((m) => [m.options.title, m.options.color, m.options.lineWidth, m.options.lineStyle])).toEqual([
      ['🔔 ▲ Alert: 1.1000', '#10B981', 1, LineStyle.Dashed],
      ['🔔 ▼ Dip: 1.0900', '#EF4444', 1, LineStyle.Dashed],
      ['🔔 ⬍ Alert: 1.1000', '#F59E0B', 1, LineStyle.Dashed],
    ])
  })

  it('saves drops 300 ms later, a newer drop of the same line replacing the waiting one', async () => {
    const { updates } = await shown([alert(1)])
    for (const to of [1.099, 1.098]) {
      c.fake.mouse('mousedown', 100, yOf(to === 1.099 ? 1.1 : 1.099))
      c.fake.mouse('mousemove', 100, yOf(to))
      c.fake.mouse('mouseup', 100, yOf(to))
      vi.advanceTimersByTime(200)
    }
    expect(updates).toEqual([])
    expect(c.made[0].options.title).toBe('▲ Alert: 1.0980')
    vi.advanceTimersByTime(100)
    expect(updates).toEqual([[1, { target_price: '1.0980' }]])
  })

  it('flashes a triggered line, then removes a once alert and calms an every-cross one', async () => {
    const { lines } = await shown([alert(1), alert(2, { trigger_mode: 1, target_price: '1.09' })])
    lines.onAlertTriggered(alert(1))
    lines.onAlertTriggered(alert(2))
    expect(c.made.map((m) => [m.options.color, m.options.lineWidth])).toEqual([['#FFFFFF', 2], ['#FFFFFF', 2]])
    vi.advanceTimersByTime(500)
    expect([...lines.alertLines.value.keys()]).toEqual([2])
    expect([c.made[0].removed, c.made[1].options.color, c.made[1].options.lineWidth]).toEqual([true, '#10B981', 1])
  })

  it('follows created, updated and deleted alerts while shown, and nothing once hidden', async () => {
    const { lines } = await shown([alert(1)])
    lines.onAlertCreated(alert(2, { target_price: '1.09' }))
    lines.onAlertCreated(alert(3, { symbol_code: 'GBPUSD' }))
    lines.onAlertUpdated(alert(1, { status: 3 }))
    expect([...lines.alertLines.value.keys()]).toEqual([2])
    lines.onAlertDeleted(2)
    expect(lines.alertLines.value.size).toBe(0)
    lines.hideAlertLines()
    lines.onAlertCreated(alert(4))
    lines.refreshForSymbol('EURUSD')
    expect([lines.isVisible.value, lines.alertLines.value.size]).toEqual([false, 0])
  })
})

describe('trade line titles', () => {
  let c: ReturnType<typeof lineChart>
  let dataChanged: Set<() => void>
  beforeEach(() => {
    vi.useFakeTimers()
    c = lineChart()
    dataChanged = new Set()
    const series = c.series as unknown as Record<string, unknown>
    series.subscribeDataChanged = (f: () => void) => dataChanged.add(f)
    series.unsubscribeDataChanged = (f: () => void) => dataChanged.delete(f)
  })
  afterEach(() => {
    vi.useRealTimers()
    c.fake.destroy()
  })

  const item = (entry: number, entryTitle: string) =>
    ({ id: 7, buy: true, entry, entryTitle, stopLoss: null, takeProfit: null, trailing: null, drawnKey: '' })

  function lineSet() {
    let items = [item(1.1, 'BUY 1 +1.00')]
    const set = createTradeLineSet({
      chart: () => c.chart, series: () => c.series, items: () => items, isReady: () => true, show: () => true,
      entryStyle: 0, levelTitle: () => '', onDrop: () => {}, removeError: '',
    })
    set.sync()
    const title = () => c.made[0]!.options.title
    return { set, title, next: (i: ReturnType<typeof item>) => ((items = [i]), set.sync()) }
  }

  it('shows a title that changed alone with the series\' next data, or at the latest after a while', () => {
    const { title, next } = lineSet()
    expect(title()).toBe('BUY 1 +1.00')
    next(item(1.1, 'BUY 1 +2.00'))
    expect(title()).toBe('BUY 1 +1.00')
    for (const f of dataChanged) f()
    expect(title()).toBe('BUY 1 +2.00')

    next(item(1.1, 'BUY 1 +3.00'))
    vi.advanceTimersByTime(TITLE_LATEST_MS - 1)
    expect(title()).toBe('BUY 1 +2.00')
    vi.advanceTimersByTime(1)
    expect(title()).toBe('BUY 1 +3.00')
  })

  it('moves a line and its title at once, and shows nothing for a line gone meanwhile', () => {
    const { title, next, set } = lineSet()
    next(item(1.2, 'BUY 1 +4.00'))
    expect([c.made[0]!.options.price, title()]).toEqual([1.2, 'BUY 1 +4.00'])
    next(item(1.2, 'BUY 1 +5.00'))
    set.clearAll()
    vi.advanceTimersByTime(TITLE_LATEST_MS)
    for (const f of dataChanged) f()
    expect(title()).toBe('BUY 1 +4.00')
  })
})
