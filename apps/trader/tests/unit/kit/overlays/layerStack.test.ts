import { afterEach, describe, expect, test, vi } from 'vitest'
import { openLayer, openLayerCount, type FloatingLayer } from '@/kit/overlays/layerStack'

const opened: FloatingLayer[] = []
afterEach(() => {
  for (const l of opened.splice(0)) l.close()
  document.body.innerHTML = ''
})

function el() {
  const d = document.createElement('div')
  document.body.appendChild(d)
  return d
}

function layer(name: string, log: string[], box: HTMLElement, parent: FloatingLayer | null = null) {
  const l: FloatingLayer = openLayer({
    parent,
    contains: (t) => box.contains(t),
    onEscape: () => { log.push(`esc:${name}`); l.close() },
    onOutside: () => { log.push(`out:${name}`); l.close() },
  })
  opened.push(l)
  return l
}

const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
const press = (target: Element) => target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))

describe('floating layer stack', () => {
  test('each Escape closes one level, the top-most', () => {
    const log: string[] = []
    const dialog = layer('dialog', log, el())
    layer('list', log, el(), dialog)
    escape()
    expect(log).toEqual(['esc:list'])
    expect(dialog.isOpen).toBe(true)
    escape()
    expect(log).toEqual(['esc:list', 'esc:dialog'])
    expect(openLayerCount()).toBe(0)
  })

  test('a press outside only reaches the top-most part; a press inside a child is inside its parent', () => {
    const log: string[] = []
    const pBox = el()
    const cBox = el()
    const outside = el()
    const pop = layer('popover', log, pBox)
    const child = layer('submenu', log, cBox, pop)
    press(cBox)
    expect(log).toEqual([])
    press(outside)
    expect(log).toEqual(['out:submenu'])
    expect(pop.isOpen).toBe(true)
    expect(child.isOpen).toBe(false)
    press(pBox)
    expect(log).toEqual(['out:submenu'])
  })

  test('closing a parent closes its children; listeners go with the last layer', () => {
    const log: string[] = []
    const p = layer('p', log, el())
    const c = layer('c', log, el(), p)
    p.close()
    expect(c.isOpen).toBe(false)
    expect(openLayerCount()).toBe(0)
    const spy = vi.fn()
    document.addEventListener('keydown', spy)
    escape()
    expect(log).toEqual([])
    document.removeEventListener('keydown', spy)
  })

  test('a top-most part without an Escape handler swallows it (a dialog that prevents closing)', () => {
    const log: string[] = []
    const below = layer('below', log, el())
    opened.push(openLayer({ parent: below, contains: () => false }))
    escape()
    expect(log).toEqual([])
  })
})
