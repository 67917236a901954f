import { afterEach, describe, expect, test } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import ZDialog from '@/kit/overlays/ZDialog.vue'
import ZDrawer, { type DrawerPlacement } from '@/kit/overlays/ZDrawer.vue'

let w: VueWrapper | null = null
afterEach(() => { w?.unmount(); w = null; document.body.innerHTML = '' })

async function open(props: Record<string, unknown>) {
  w = mount(ZDialog, { props: { modelValue: true, ...props }, slots: { default: '<p data-inside>hi</p>' }, attachTo: document.body })
  await nextTick()
  await nextTick()
}
const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
function clickOn(el: Element) {
  el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
  el.dispatchEvent(new MouseEvent('click', { bubbles: true }))
}

describe('ZDialog closing', () => {
  test.each([
    [false, 'escape', 1],
    [true, 'escape', 0],
    [false, 'backdrop', 1],
    [true, 'backdrop', 0],
    [false, 'inside', 0],
    [true, 'close button', 1],
  ])('preventClose %s, %s -> %d close', async (preventClose, how, closes) => {
    await open({ preventClose })
    if (how === 'escape') escape()
    if (how === 'backdrop') clickOn(document.querySelector('[data-zarn-dialog-layer]')!)
    if (how === 'inside') clickOn(document.querySelector('[data-inside]')!)
    if (how === 'close button') clickOn(document.querySelector('[aria-label="Close dialog"]')!)
    expect(w!.emitted('update:modelValue') ?? []).toEqual(Array(closes).fill([false]))
    expect(w!.emitted('close') ?? []).toHaveLength(closes)
  })

  test('a press that starts inside the box and ends on the backdrop does not close', async () => {
    await open({})
    document.querySelector('[data-inside]')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    document.querySelector('[data-zarn-dialog-layer]')!.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(w!.emitted('close')).toBeUndefined()
  })

  test('the body does not scroll while open and gets its overflow back', async () => {
    document.body.style.overflow = 'auto'
    await open({})
    expect(document.body.style.overflow).toBe('hidden')
    await w!.setProps({ modelValue: false })
    expect(document.body.style.overflow).toBe('auto')
  })
})

describe('ZDrawer', () => {
  test.each([
    ['right', false, false],
    ['right', true, true],
    ['top', false, true],
    ['floating-bottom', false, true],
    ['floating-center', false, false],
  ])('%s with showHandle %s shows the handle: %s', async (placement, showHandle, shown) => {
    w = mount(ZDrawer, { props: { modelValue: true, placement: placement as DrawerPlacement, showHandle }, attachTo: document.body })
    await nextTick()
    expect(!!document.querySelector('[data-drawer-handle]')).toBe(shown)
  })

  test('Escape and a backdrop click close it, a click inside does not', async () => {
    w = mount(ZDrawer, { props: { modelValue: true, title: 'T' }, slots: { default: '<p data-inside>x</p>' }, attachTo: document.body })
    await nextTick()
    clickOn(document.querySelector('[data-inside]')!)
    expect(w.emitted('close')).toBeUndefined()
    escape()
    expect(w.emitted('update:modelValue')).toEqual([[false]])
    clickOn(document.querySelector('[data-zarn-drawer-layer]')!)
    expect(w.emitted('close')).toHaveLength(2)
  })
})
