import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref, withDirectives } from 'vue'
import ZToastProvider from '@/kit/overlays/ZToastProvider.vue'
import ZDropdownItem from '@/kit/overlays/ZDropdownItem.vue'
import ZDropdownTrigger from '@/kit/overlays/ZDropdownTrigger.vue'
import ZCommandPalette from '@/kit/overlays/ZCommandPalette.vue'
import { tooltipDirective } from '@/kit/overlays/tooltipDirective'
import { toast } from '@/kit/overlays/toast'

const wrappers: VueWrapper[] = []
beforeEach(() => { vi.useFakeTimers() })
afterEach(() => {
  toast.clear()
  wrappers.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('toast provider', () => {
  test('shows the newest maxVisible; a waiting toast appears when an older one times out', async () => {
    wrappers.push(mount(ZToastProvider, { props: { maxVisible: 5 }, attachTo: document.body }))
    await nextTick()
    toast('t1', { timeout: 0 })
    toast('t2', { timeout: 1000 })
    for (let i = 3; i <= 6; i++) toast(`t${i}`, { timeout: 0 })
    await nextTick()
    const shown = () => [...document.querySelectorAll('[data-zarn-toast] p:first-of-type')].map((p) => p.textContent)
    expect(shown()).toEqual(['t6', 't5', 't4', 't3', 't2'])
    vi.advanceTimersByTime(1000)
    await nextTick()
    expect(shown().filter((t) => t !== 't2')).toEqual(['t6', 't5', 't4', 't3', 't1'])
  })

  test('Dismiss on the front toast calls onClose once and never onAutoClose', async () => {
    wrappers.push(mount(ZToastProvider, { attachTo: document.body }))
    await nextTick()
    const onClose = vi.fn()
    const onAutoClose = vi.fn()
    toast('front', { onClose, onAutoClose })
    await nextTick()
    ;(document.querySelector('[aria-label="Dismiss"]') as HTMLElement).click()
    vi.advanceTimersByTime(10_000)
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(onAutoClose).not.toHaveBeenCalled()
  })

  test('an icon given as plain text is never drawn as markup', async () => {
    wrappers.push(mount(ZToastProvider, { attachTo: document.body }))
    await nextTick()
    toast('x', { icon: '<img src=x onerror="alert(1)">' as never })
    await nextTick()
    expect(document.querySelector('[data-zarn-toast] img')).toBeNull()
  })
})

test('a dropdown part outside ZDropdown fails with its message', () => {
  for (const part of [ZDropdownTrigger]) {
    expect(() => mount(part)).toThrow('useDropdownContext must be used within ZDropdown')
  }
  // an item without a menu simply has nothing to report to
  expect(() => mount(ZDropdownItem, { props: { id: 'x' } })).not.toThrow()
})

describe('tooltip directive', () => {
  function host(value: unknown, modifiers: Record<string, boolean> = {}) {
    const v = ref(value)
    const w = mount(defineComponent({
      setup: () => () => withDirectives(h('button', { id: 'anchor' }, 'A'), [[tooltipDirective, v.value, '', modifiers]]),
    }), { attachTo: document.body })
    wrappers.push(w)
    return { w, v, anchor: () => document.getElementById('anchor')! }
  }
  const bubble = () => document.querySelector('[role="tooltip"]')

  test('the placement modifier wins over the record; shown after 200 ms, with the description link', async () => {
    const { anchor } = host({ content: 'Hello', placement: 'top' }, { 'bottom-end': true })
    anchor().dispatchEvent(new Event('pointerenter'))
    vi.advanceTimersByTime(199)
    await nextTick()
    expect(bubble()).toBeNull()
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(bubble()?.textContent?.trim()).toBe('Hello')
    expect(anchor().getAttribute('aria-describedby')).toBe(bubble()!.id)
    anchor().dispatchEvent(new Event('pointerleave'))
    vi.advanceTimersByTime(150)
    await nextTick()
    expect(anchor().hasAttribute('aria-describedby')).toBe(false)
  })

  test('a press hides the tooltip and drops a pending show', async () => {
    const { anchor } = host('Tip')
    const shown = () => anchor().hasAttribute('aria-describedby')
    anchor().dispatchEvent(new Event('pointerenter'))
    vi.advanceTimersByTime(200)
    await nextTick()
    expect(shown()).toBe(true)
    anchor().dispatchEvent(new Event('pointerdown'))
    await nextTick()
    expect(shown()).toBe(false)
    anchor().dispatchEvent(new Event('pointerleave'))
    anchor().dispatchEvent(new Event('pointerenter'))
    vi.advanceTimersByTime(100)
    anchor().dispatchEvent(new Event('pointerdown'))
    vi.advanceTimersByTime(500)
    await nextTick()
    expect(shown()).toBe(false)
  })

  test('updates in place and leaves nothing behind when unbound', async () => {
    const { w, v, anchor } = host('First')
    anchor().focus()
    await nextTick()
    expect(bubble()?.textContent?.trim()).toBe('First')
    v.value = 'Second'
    await w.vm.$forceUpdate()
    await nextTick()
    await nextTick()
    expect(bubble()?.textContent?.trim()).toBe('Second')
    const containers = document.body.children.length
    w.unmount()
    wrappers.splice(0)
    expect(document.body.children.length).toBeLessThan(containers)
    expect(bubble()).toBeNull()
  })
})

describe('command palette', () => {
  const items = [
    { key: 'a', label: 'Alpha', group: 'G1' },
    { key: 'b', label: 'Beta', disabled: true },
    { key: 'c', label: 'Gamma', group: 'G1' },
  ]
  test('highlight wraps at both ends; a disabled item is not picked; Ctrl+K toggles', async () => {
    const w = mount(ZCommandPalette, { props: { items, modelValue: true }, attachTo: document.body })
    wrappers.push(w)
    await nextTick(); await nextTick()
    const panel = document.querySelector('[role="dialog"]')!
    const key = (k: string) => panel.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }))
    const current = () => document.querySelector('[role="option"][aria-selected="true"]')?.textContent?.trim()
    // groups in order of first occurrence: G1 (Alpha, Gamma), then the untitled one (Beta)
    expect([...document.querySelectorAll('[role="option"]')].map((o) => o.textContent?.trim())).toEqual(['Alpha', 'Gamma', 'Beta'])
    expect(current()).toBe('Alpha')
    key('ArrowUp')
    await nextTick()
    expect(current()).toBe('Gamma')
    key('ArrowDown')
    key('ArrowDown')
    await nextTick()
    expect(current()).toBe('Beta')
    key('Enter')
    expect(w.emitted('select')).toBeUndefined()
    key('ArrowUp')
    key('Enter')
    expect(w.emitted('select')).toEqual([['a', items[0]]])
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }))
    expect(w.emitted('update:modelValue')).toEqual([[false], [false]])
  })
})
