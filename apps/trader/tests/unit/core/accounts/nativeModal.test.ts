import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import { nativeModalLabel, nativeModalUrl, popupFeatures, useNativeModal } from '@/core/composables/useNativeModal'
import NativeModal from '@/core/modal/NativeModal.vue'
import type { PageApi } from '@/host/api'

const LABEL = /^modal_\d+_[0-9a-z]{1,9}$/

// The host's page API as a modal window sees it, recording every command.
function fakeHost(label = 'main', fail: Record<string, string> = {}) {
  const calls: Array<[string, Record<string, unknown> | undefined]> = []
  window.__TRADER__ = {
    invoke: (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args])
      return fail[cmd] ? Promise.reject(fail[cmd]) : Promise.resolve(null)
    },
    window: { label },
  } as unknown as PageApi
  return calls
}

afterEach(() => {
  delete window.__TRADER__
  history.replaceState(null, '', '/')
})
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('modal window labels and addresses', () => {
  it('labels windows "modal_<ms>_<base-36>" and tells apart two opened in one millisecond', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1700000000123)
    const a = nativeModalLabel()
    const b = nativeModalLabel()
    expect(a).toMatch(LABEL)
    expect(a.startsWith('modal_1700000000123_')).toBe(true)
    expect(a).not.toBe(b)
    expect(nativeModalLabel(5, 0.5)).toBe('modal_5_i')
    expect(nativeModalLabel(5, 0.123456789123456).split('_')[2]!.length).toBeLessThanOrEqual(9)
  })

  it.each([
    ['/auth/login', {}, '/auth/login?data=%7B%7D'],
    ['/auth/demo', undefined, '/auth/demo'],
    ['/x', { q: 'a&b=c #' }, '/x?data=%7B%22q%22%3A%22a%26b%3Dc%20%23%22%7D'],
  ])('addresses %s with %j as %s', (path, data, url) => {
    expect(nativeModalUrl(path, data)).toBe(url)
  })

  it('builds the pop-up features, centred in the free screen space', () => {
    expect(popupFeatures({ width: 700, height: 700, resizable: true, center: true }, { width: 1921, height: 1080 })).toBe(
      'width=700,height=700,resizable=yes,left=611,top=190,menubar=no,toolbar=no,status=no',
    )
    expect(popupFeatures({ width: 800, height: 600, resizable: false, center: false }, { width: 1920, height: 1080 })).toBe(
      'width=800,height=600,resizable=no,menubar=no,toolbar=no,status=no',
    )
  })
})

describe('useNativeModal inside the host', () => {
  it('opens with the defaults, tracks the label and closes and focuses through the window commands', async () => {
    const calls = fakeHost()
    const m = useNativeModal()
    expect(m.isDesktopHost).toBe(true)
    const label = await m.openModal('/auth/login', {})
    expect(label).toMatch(LABEL)
    expect(calls).toEqual([
      ['create_window', { label, url: '/auth/login?data=%7B%7D', width: 800, height: 600, title: 'Modal', center: true }],
    ])
    expect(m.getOpenWindows()).toEqual([label])
    expect(m.isModalOpen.value).toBe(true)
    expect(m.modalData.value).toEqual({})

    const second = await m.openModal('/auth/demo', undefined, { width: 700, height: 500, title: 'Demo', center: false })
    expect(calls[1]).toEqual(['create_window', { label: second, url: '/auth/demo', width: 700, height: 500, title: 'Demo', center: false }])
    await m.focusModal(second)
    expect(calls[2]).toEqual(['focus_window', { label: second }])

    await m.closeModal(label)
    expect(calls[3]).toEqual(['close_window', { label }])
    expect(m.isModalOpen.value).toBe(true)
    await m.closeAllModals()
    expect(calls[4]).toEqual(['close_window', { label: second }])
    expect(m.getOpenWindows()).toEqual([])
    expect(m.isModalOpen.value).toBe(false)
    expect(m.modalData.value).toBeNull()
  })

  it('passes an opening failure on, and only logs failures to close or focus', async () => {
    fakeHost('main', { create_window: 'a window with label `x` already exists', close_window: 'gone', focus_window: 'gone' })
    const m = useNativeModal()
    await expect(m.openModal('/auth/demo')).rejects.toThrow('already exists')
    expect(m.getOpenWindows()).toEqual([])
    expect(console.error).toHaveBeenCalledWith('Error opening modal window:', expect.anything())
    await expect(m.closeModal('modal_1_a')).resolves.toBeUndefined()
    await expect(m.focusModal('modal_1_a')).resolves.toBeUndefined()
    expect(console.error).toHaveBeenCalledWith('Error closing modal window:', expect.anything())
    expect(console.error).toHaveBeenCalledWith('Error focusing modal window:', expect.anything())
  })
})

describe('useNativeModal in a browser', () => {
  it('opens a named pop-up, titles it and closes it again', async () => {
    const popup = { closed: false, close: vi.fn(), focus: vi.fn(), document: { title: '' } }
    const open = vi.spyOn(window, 'open').mockReturnValue(popup as unknown as Window)
    const m = useNativeModal()
    expect(m.isDesktopHost).toBe(false)
    const label = await m.openModal('/auth/demo', undefined, { width: 700, height: 700, title: 'Crear cuenta demo', resizable: false })
    expect(open).toHaveBeenCalledWith('/auth/demo', label, expect.stringMatching(/^width=700,height=700,resizable=no,left=-?\d+,top=-?\d+,menubar=no,toolbar=no,status=no$/))
    expect(popup.document.title).toBe('Crear cuenta demo')
    await m.focusModal(label)
    expect(popup.focus).toHaveBeenCalled()
    await m.closeModal(label)
    expect(popup.close).toHaveBeenCalledTimes(1)
    expect(m.isModalOpen.value).toBe(false)
  })

  it('fails with "Popup blocked by browser" when the browser refuses', async () => {
    vi.spyOn(window, 'open').mockReturnValue(null)
    const m = useNativeModal()
    await expect(m.openModal('/auth/demo')).rejects.toThrow('Popup blocked by browser')
    expect(m.isModalOpen.value).toBe(false)
    expect(m.getOpenWindows()).toEqual([])
  })
})

describe('NativeModal', () => {
  const Probe = defineComponent({
    setup() {
      return () =>
        h(NativeModal, { eventName: 'demo-account-created' }, {
          default: (slot: { data: unknown; save: (r: unknown) => void; close: () => void }) =>
            h('div', [
              h('pre', { 'data-testid': 'data' }, JSON.stringify(slot.data)),
              h('button', { 'data-testid': 'save', onClick: () => slot.save({ login: 7 }) }),
              h('button', { 'data-testid': 'close', onClick: () => slot.close() }),
            ]),
        })
    },
  })

  it('hands the page the record of its address', async () => {
    history.replaceState(null, '', `/auth/demo?data=${encodeURIComponent(JSON.stringify({ a: 'x y', n: 2 }))}`)
    const w = mount(Probe)
    await nextTick()
    expect(w.find('[data-testid="data"]').text()).toBe('{"a":"x y","n":2}')
    w.unmount()
  })

  it('leaves the data empty when the address carries text that is not JSON', async () => {
    history.replaceState(null, '', '/auth/demo?data=%7Bnope')
    const w = mount(Probe)
    await nextTick()
    expect(w.find('[data-testid="data"]').text()).toBe('null')
    expect(console.error).toHaveBeenCalledWith('Error parsing modal data:', expect.any(SyntaxError))
    w.unmount()
  })

  it('saves under "modal-event" and closes its own window; close closes it too', async () => {
    const calls = fakeHost('modal_17_abc')
    vi.spyOn(Date, 'now').mockReturnValue(42)
    const w = mount(Probe)
    await w.find('[data-testid="save"]').trigger('click')
    await vi.waitFor(() => expect(calls).toHaveLength(1))
    expect(JSON.parse(localStorage.getItem('modal-event')!)).toEqual({ event: 'demo-account-created', data: { login: 7 }, timestamp: 42 })
    expect(calls[0]).toEqual(['close_window', { label: 'modal_17_abc' }])
    await w.find('[data-testid="close"]').trigger('click')
    await vi.waitFor(() => expect(calls).toHaveLength(2))
    expect(calls[1]).toEqual(['close_window', { label: 'modal_17_abc' }])
    w.unmount()
  })
})
