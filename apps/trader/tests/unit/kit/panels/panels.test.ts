import { afterEach, describe, expect, test } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { useDraggablePanel, useResizablePanel } from '@/kit'

const rect = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect

const mouse = (type: string, x: number, y: number) => new MouseEvent(type, { clientX: x, clientY: y, bubbles: true })

// Parent at (100, 50), 400x300; panel 80x60 placed at the parent's (20, 30).
function setup(constrainToParent?: boolean) {
  const parent = document.createElement('div')
  const panel = document.createElement('div')
  parent.appendChild(panel)
  document.body.appendChild(parent)
  parent.getBoundingClientRect = () => rect(100, 50, 400, 300)
  panel.getBoundingClientRect = () => {
    const l = parseFloat(panel.style.left) || 20
    const t = parseFloat(panel.style.top) || 30
    return rect(100 + l, 50 + t, 80, 60)
  }
  let api!: ReturnType<typeof useDraggablePanel>
  const wrapper = mount(
    defineComponent({
      setup() {
        api = useDraggablePanel({ panelRef: ref(panel), initialPos: { x: 20, y: 30 }, constrainToParent })
        return () => h('i')
      },
    }),
  )
  return { panel, api, wrapper }
}

afterEach(() => {
  document.body.innerHTML = ''
  document.body.style.userSelect = ''
})

describe('useDraggablePanel', () => {
  // Pressed at the panel's (10, 10), i.e. page (130, 90).
  test.each([
    ['inside the parent', 300, 200, 190, 140],
    ['past the right and bottom edges', 900, 900, 320, 240],
    ['past the left and top edges', -50, -20, 0, 0],
  ])('constrained, moved %s', (_name, x, y, left, top) => {
    const { panel, api } = setup()
    expect(api.pos.value).toEqual({ x: 20, y: 30 })
    api.onDragStart(mouse('mousedown', 130, 90))
    expect(document.body.style.userSelect).toBe('none')
    document.dispatchEvent(mouse('mousemove', x, y))
    expect([panel.style.left, panel.style.top]).toEqual([`${left}px`, `${top}px`])
    expect(api.pos.value).toEqual({ x: 20, y: 30 })
    document.dispatchEvent(mouse('mouseup', x, y))
    expect(api.pos.value).toEqual({ x: left, y: top })
    expect(document.body.style.userSelect).toBe('')
  })

  test('without constrainToParent the panel follows the pointer anywhere', () => {
    const { panel, api } = setup(false)
    api.onDragStart(mouse('mousedown', 130, 90))
    document.dispatchEvent(mouse('mousemove', 1500, -300))
    expect([panel.style.left, panel.style.top]).toEqual(['1490px', '-310px'])
  })

  test('release stops following, and unmount removes the listeners', () => {
    const { panel, api, wrapper } = setup()
    api.onDragStart(mouse('mousedown', 130, 90))
    document.dispatchEvent(mouse('mouseup', 130, 90))
    document.dispatchEvent(mouse('mousemove', 300, 200))
    expect(panel.style.left).toBe('')
    api.onDragStart(mouse('mousedown', 130, 90))
    wrapper.unmount()
    document.dispatchEvent(mouse('mousemove', 300, 200))
    expect(panel.style.left).toBe('')
    expect(document.body.style.userSelect).toBe('')
  })
})

describe('useResizablePanel', () => {
  test.each([
    ['grows by the pointer change', 250, 180, { w: 350, h: 230 }],
    ['stops at the minimum', -400, -400, { w: 120, h: 80 }],
    ['stops at the maximum', 2000, 2000, { w: 600, h: 400 }],
  ])('%s', (_name, x, y, expected) => {
    let api!: ReturnType<typeof useResizablePanel>
    const wrapper = mount(
      defineComponent({
        setup() {
          api = useResizablePanel({ initialSize: { w: 300, h: 200 }, minWidth: 120, minHeight: 80, maxWidth: 600, maxHeight: 400 })
          return () => h('i')
        },
      }),
    )
    api.onResizeStart(mouse('mousedown', 200, 150))
    expect(document.body.style.userSelect).toBe('none')
    document.dispatchEvent(mouse('mousemove', x, y))
    expect(api.size.value).toEqual(expected)
    document.dispatchEvent(mouse('mouseup', x, y))
    document.dispatchEvent(mouse('mousemove', 0, 0))
    expect(api.size.value).toEqual(expected)
    expect(document.body.style.userSelect).toBe('')
    wrapper.unmount()
  })
})
