import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createHorizontalLineTool, createTextTool, createTrendLineTool, DrawingToolsManager, type SerializedDrawing } from '@/charting'
import { makeFakeChart, timeAt, type FakeChart } from './fakeChart'

const pt = (bar: number, price: number) => ({ time: timeAt(bar), price })

let chart: FakeChart
let manager: DrawingToolsManager
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  chart = makeFakeChart()
  manager = new DrawingToolsManager(chart.ctx.chart, chart.ctx.series)
})
afterEach(() => {
  manager.destroy()
  chart.destroy()
})

// Two lines crossing at (205, 200); the horizontal one also runs through (50, 200).
function twoLines() {
  const trend = createTrendLineTool(chart.ctx, { point1: pt(10, 1.15), point2: pt(30, 1.05) })
  const level = createHorizontalLineTool(chart.ctx, { price: 1.1 })
  return { trend: manager.addTool(trend, trend.id), level: manager.addTool(level, level.id), trendTool: trend, levelTool: level }
}

describe('registry and selection', () => {
  it('registers under the given id, else tool_<n>; a clash gets another id', () => {
    const a = createHorizontalLineTool(chart.ctx, { price: 1 })
    const b = createHorizontalLineTool(chart.ctx, { price: 1 })
    expect(manager.addTool(a)).toBe('tool_0')
    expect(manager.addTool(b, 'tool_0')).not.toBe('tool_0')
    expect(manager.getToolCount()).toBe(2)
  })

  it('a click selects the first drawing added where two overlap; empty space deselects', () => {
    const { trend, level, trendTool } = twoLines()
    chart.click(205, 200)
    expect(manager.getSelectedToolId()).toBe(trend)
    expect(trendTool.isSelected()).toBe(true)
    chart.click(50, 200)
    expect([manager.getSelectedToolId(), trendTool.isSelected()]).toEqual([level, false])
    chart.click(50, 350)
    expect(manager.getSelectedToolId()).toBeNull()
  })

  it('skips hidden drawings when hit-testing', () => {
    const { level, trendTool } = twoLines()
    trendTool.hide()
    chart.click(205, 200)
    expect(manager.getSelectedToolId()).toBe(level)
  })

  it('removing the selected drawing clears the selection; unknown ids answer false', () => {
    const { trend, trendTool } = twoLines()
    manager.selectTool(trend)
    expect(manager.removeTool(trend)).toBe(true)
    expect([manager.getSelectedToolId(), manager.getTool(trend), trendTool.isRemoved()]).toEqual([null, undefined, true])
    expect([manager.removeTool(trend), manager.selectTool('nope'), manager.deleteSelected()]).toEqual([false, false, false])
  })

  it('a drawing that removes itself leaves the registry', () => {
    const text = createTextTool(chart.ctx, { time: timeAt(10), price: 1.15, text: '   ' })
    const id = manager.addTool(text, text.id)
    text.setEditing(true)
    chart.click(600, 350)
    expect(manager.getTool(id)).toBeUndefined()
  })

  it('saves in registry order and restores under the saved ids, stopping at an unknown type', () => {
    twoLines()
    const saved = manager.serializeAll()
    expect(saved.map((d) => d.type)).toEqual(['trendLine', 'horizontalLine'])
    const list: SerializedDrawing[] = [saved[1], { type: 'pitchfork', points: [], style: {} }, saved[0]]
    expect(() => manager.restoreAll(chart.ctx, list)).toThrow('Unknown drawing tool type: pitchfork')
    expect([...manager.getAllTools().keys()]).toEqual([saved[1].id])
    expect(chart.primitives).toHaveLength(1)
  })

  it('clears and destroys: every drawing leaves the chart, clicks no longer select', () => {
    twoLines()
    manager.destroy()
    expect([manager.getToolCount(), chart.primitives.length]).toEqual([0, 0])
    const line = createHorizontalLineTool(chart.ctx, { price: 1.1 })
    manager.addTool(line, line.id)
    chart.click(50, 200)
    expect(manager.getSelectedToolId()).toBeNull()
  })
})

describe('hover and drag', () => {
  it('hovers one drawing at a time and sets the cursor', () => {
    const { trend, trendTool, levelTool } = twoLines()
    chart.move(50, 200)
    expect([levelTool.isHovered(), chart.element.style.cursor]).toEqual([true, 'pointer'])
    chart.move(50, 350)
    expect([levelTool.isHovered(), chart.element.style.cursor]).toEqual([false, ''])
    // a resting pointer gets a move per tick, after the chart has cleared the cursor: those write nothing
    const writes: MutationRecord[] = []
    const seen = new MutationObserver((r) => writes.push(...r))
    seen.observe(chart.element, { attributes: true })
    for (let i = 0; i < 5; i++) {
      chart.element.style.removeProperty('cursor')
      chart.move(50, 350)
    }
    seen.disconnect()
    expect(writes.concat(seen.takeRecords())).toEqual([])
    manager.selectTool(trend)
    chart.move(105, 100)
    expect([trendTool.isHovered(), chart.element.style.cursor]).toEqual([false, 'grab'])
  })

  it('drags a handle of the selected drawing without scrolling the chart', () => {
    const { trend, trendTool } = twoLines()
    manager.selectTool(trend)
    const chartSaw = vi.fn()
    chart.element.firstChild?.remove()
    const pane = chart.element.appendChild(document.createElement('canvas'))
    pane.addEventListener('mousedown', chartSaw)
    pane.dispatchEvent(new MouseEvent('mousedown', { clientX: 305, clientY: 300, button: 0, bubbles: true }))
    expect([manager.isDragging(), chartSaw.mock.calls.length, chart.options.handleScroll, chart.options.handleScale]).toEqual([true, 0, false, false])
    chart.move(405, 350)
    chart.click(405, 350)
    expect(manager.getSelectedToolId()).toBe(trend)
    chart.mouse('mouseup', 405, 350)
    expect([manager.isDragging(), chart.options.handleScroll, trendTool.isDragging()]).toEqual([false, true, false])
    expect(trendTool.serialize().points[1]).toEqual({ time: timeAt(40), price: expect.closeTo(1.025, 9) })
  })

  it('a press away from the selected drawing\'s handles is the chart\'s', () => {
    const { trend } = twoLines()
    manager.selectTool(trend)
    const ev = chart.mouse('mousedown', 600, 350)
    expect([manager.isDragging(), ev.defaultPrevented, chart.options.handleScroll]).toEqual([false, false, true])
  })
})

describe('keyboard', () => {
  type KeyCase = { name: string; key: string; select?: boolean; focus?: boolean; field?: 'input' | 'textarea' | 'editable'; deleted: boolean; prevented: boolean }
  const CASES: KeyCase[] = [
    { name: 'Delete removes the selected drawing', key: 'Delete', select: true, focus: true, deleted: true, prevented: true },
    { name: 'Backspace removes the selected drawing', key: 'Backspace', select: true, focus: true, deleted: true, prevented: true },
    { name: 'Delete with nothing selected leaves the key alone', key: 'Delete', focus: true, deleted: false, prevented: false },
    { name: 'Backspace in an input is the input\'s', key: 'Backspace', select: true, focus: true, field: 'input', deleted: false, prevented: false },
    { name: 'Delete in a text area is the text area\'s', key: 'Delete', select: true, focus: true, field: 'textarea', deleted: false, prevented: false },
    { name: 'Backspace in an editable element is the element\'s', key: 'Backspace', select: true, focus: true, field: 'editable', deleted: false, prevented: false },
    { name: 'Delete acts only on the chart pressed last', key: 'Delete', select: true, focus: false, deleted: false, prevented: false },
    { name: 'other keys do nothing', key: 'a', select: true, focus: true, deleted: false, prevented: false },
  ]

  function fieldFor(kind: KeyCase['field']): HTMLElement {
    if (kind === 'editable') {
      const div = document.createElement('div')
      div.setAttribute('contenteditable', 'true')
      return document.body.appendChild(div).appendChild(document.createElement('span'))
    }
    return document.body.appendChild(document.createElement(kind === 'textarea' ? 'textarea' : 'input'))
  }

  it.each(CASES)('$name', ({ key, select, focus, field, deleted, prevented }) => {
    const { trend } = twoLines()
    if (select) manager.selectTool(trend)
    if (focus) chart.focus()
    else document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    const target = field ? fieldFor(field) : document.body
    const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
    target.dispatchEvent(ev)
    expect(manager.getTool(trend) === undefined).toBe(deleted)
    expect(ev.defaultPrevented).toBe(prevented)
    if (field) target.remove()
  })

  it('a press on the chart takes the keys from a field typed in before', () => {
    const { trend } = twoLines()
    const input = document.body.appendChild(document.createElement('input'))
    input.focus()
    manager.selectTool(trend)
    chart.focus()
    expect(document.activeElement).not.toBe(input)
    ;(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }))
    expect(manager.getTool(trend)).toBeUndefined()
    input.remove()
  })

  it('Escape deselects the focused chart\'s drawing', () => {
    const { trend } = twoLines()
    manager.selectTool(trend)
    chart.focus()
    const ev = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })
    window.dispatchEvent(ev)
    expect([manager.getSelectedToolId(), ev.defaultPrevented]).toEqual([null, true])
  })

  it('Delete removes the selected drawing of the focused chart only', () => {
    const other = makeFakeChart()
    const otherManager = new DrawingToolsManager(other.ctx.chart, other.ctx.series)
    const a = createHorizontalLineTool(chart.ctx, { price: 1.1 })
    const b = createHorizontalLineTool(other.ctx, { price: 1.1 })
    manager.selectTool(manager.addTool(a, a.id))
    otherManager.selectTool(otherManager.addTool(b, b.id))
    other.focus()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete' }))
    expect([manager.getToolCount(), otherManager.getToolCount()]).toEqual([1, 0])
    otherManager.destroy()
    other.destroy()
  })

  it('keeps its keys while a text is typed on the chart, and without keyboard shortcuts', () => {
    const { trend } = twoLines()
    manager.selectTool(trend)
    chart.focus()
    manager.setKeyboardSuspended(true)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace' }))
    expect(manager.getTool(trend)).toBeDefined()
    manager.setKeyboardSuspended(false)
    manager.options.enableKeyboardShortcuts = false
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace' }))
    expect(manager.getTool(trend)).toBeDefined()
  })
})
