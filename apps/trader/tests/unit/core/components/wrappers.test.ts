import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick, reactive } from 'vue'
import PButton from '@/core/components/PButton.vue'
import PDialog from '@/core/components/PDialog.vue'
import ConfirmDialog from '@/core/components/ConfirmDialog.vue'
import { defaultConfirmState } from '@/core/services/toasts'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('PButton', () => {
  it('is disabled and shows only the spinner while loading', () => {
    const w = mount(PButton, { props: { label: 'Save', loading: true }, slots: { default: 'extra' } })
    const b = w.find('button')
    expect(b.attributes('disabled')).toBeDefined()
    expect(b.text()).toBe('')
    expect(b.find('.animate-spin').exists()).toBe(true)
  })

  it.each([
    [{ label: 'Go' }, 'button', { type: 'button' }],
    [{ label: 'Go', type: 'submit' as const }, 'button', { type: 'submit' }],
    [{ label: 'Go', as: 'a' as const, to: 'https://example.com/help' }, 'a', { href: 'https://example.com/help' }],
  ])('%j renders a %s', (props, tag, attrs) => {
    const w = mount(PButton, { props })
    expect(w.element.tagName.toLowerCase()).toBe(tag)
    for (const [k, v] of Object.entries(attrs)) expect(w.attributes(k)).toBe(v)
    expect(w.text()).toBe('Go')
  })

  it('lets the caller classes win', () => {
    const w = mount(PButton, { props: { label: 'x', class: 'px-9' } })
    expect(w.classes()).toContain('px-9')
    expect(w.classes()).not.toContain('px-3')
  })
})

describe('PDialog', () => {
  it('closes on the backdrop and the close button, not on the panel', async () => {
    const w = mount(PDialog, { props: { title: 'Details' }, slots: { default: '<p id="inner">body</p>' }, attachTo: document.body })
    await nextTick()
    document.getElementById('inner')!.click()
    expect(w.emitted('close')).toBeUndefined()
    document.querySelector<HTMLElement>('.p-dialog-backdrop')!.click()
    document.querySelector<HTMLElement>('[aria-label="Close"]')!.click()
    expect(w.emitted('close')).toHaveLength(2)
    w.unmount()
  })

  it.each([
    [500, '90%'],
    [1000, '75%'],
    [1400, '30rem'],
  ])('at a %i px window the panel is %s wide', async (width, want) => {
    vi.stubGlobal('innerWidth', width)
    const w = mount(PDialog, { props: { title: 't', width: '30rem' }, attachTo: document.body })
    await nextTick()
    expect(document.querySelector<HTMLElement>('[role="dialog"]')!.style.width).toBe(want)
    w.unmount()
    vi.unstubAllGlobals()
  })
})

describe('ConfirmDialog', () => {
  it('runs the accept and reject actions of its state', async () => {
    const state = reactive({ ...defaultConfirmState(), visible: true, onAccept: vi.fn(), onReject: vi.fn(), acceptLabel: 'Delete', danger: true })
    const w = mount(ConfirmDialog, { props: { state }, attachTo: document.body })
    await nextTick()
    const buttons = [...document.querySelectorAll('button')]
    buttons.find((b) => b.textContent?.trim() === 'Delete')!.click()
    buttons.find((b) => b.textContent?.trim() === 'Cancel')!.click()
    expect(state.onAccept).toHaveBeenCalledOnce()
    expect(state.onReject).toHaveBeenCalledOnce()
    expect(document.body.textContent).toContain('Confirmation required')
    w.unmount()
  })

  it('counts the dialog closing itself as a refusal', async () => {
    const state = reactive({ ...defaultConfirmState(), visible: true, onReject: vi.fn() })
    const w = mount(ConfirmDialog, { props: { state }, attachTo: document.body })
    await nextTick()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(state.onReject).toHaveBeenCalledOnce()
    w.unmount()
  })
})
