import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { bus, useAuthStore } from '@/core'
import { FloatingWindow, LAYOUT_STORAGE_KEYS as KEYS, receiveReattach, setUpWorkspace, useLayoutStore, workspaceSetup } from '@/workspace'
import type { PageApi } from '@/host/api'
import '@/app'

// The host's page API as the main window sees it, recording every command.
function fakeHost(fail: Record<string, string> = {}) {
  const calls: Array<[string, unknown]> = []
  window.__TRADER__ = {
    invoke: (cmd: string, args?: unknown) => {
      calls.push([cmd, args])
      return fail[cmd] ? Promise.reject(new Error(fail[cmd])) : Promise.resolve(null)
    },
    event: { listen: () => Promise.resolve(() => {}), emit: (name: string, payload: unknown) => { calls.push([`emit:${name}`, payload]); return Promise.resolve(null) } },
    window: { label: 'window_x' },
  } as unknown as PageApi
  return calls
}

let errors: MockInstance<typeof console.error>
beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  errors = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  delete window.__TRADER__
  vi.restoreAllMocks()
})

const tabIds = (store: ReturnType<typeof useLayoutStore>, panel: string) => store.findLeafPanel(panel)!.tabs.map((t) => t.id)
const stored = () => JSON.stringify(JSON.parse(localStorage.getItem(KEYS.current)!))

describe('detaching a tab', () => {
  it('opens window_<tabId> on /window/<type>/<tabId> in the host, then closes the tab leaving no trace', async () => {
    const calls = fakeHost()
    const store = useLayoutStore()
    await store.detachTabToWindow('trade_default')
    expect(calls).toEqual([['create_window', {
      label: 'window_trade_default', url: '/window/trade/trade_default', width: 800, height: 600, title: 'Trade - Vavediv', center: true,
    }]])
    expect(tabIds(store, 'top-right')).toEqual([])
    expect(stored()).not.toContain('trade_default')
  })

  it('keeps the tab when the window cannot be opened, in the host or as a blocked pop-up', async () => {
    for (const inHost of [true, false]) {
      setActivePinia(createPinia())
      localStorage.clear()
      if (inHost) fakeHost({ create_window: 'label taken' })
      else delete window.__TRADER__
      // jsdom opens no windows, as a browser that blocks the pop-up.
      vi.spyOn(window, 'open').mockReturnValue(null)
      errors.mockClear()
      const store = useLayoutStore()
      await store.detachTabToWindow('trade_default')
      expect(tabIds(store, 'top-right')).toEqual(['trade_default'])
      expect(stored()).toContain('trade_default')
      expect(errors.mock.calls.map((c) => c[0])).toContain('Error creando ventana:')
    }
  })

  it('ignores an unknown tab', async () => {
    const calls = fakeHost()
    const store = useLayoutStore()
    await store.detachTabToWindow('nope_1')
    expect(calls).toEqual([])
  })
})

describe('taking a widget back', () => {
  it('opens it as a new active tab in the first panel, or in "top-right" without panels', () => {
    const store = useLayoutStore()
    const id = receiveReattach(store, { type: 'trade', title: 'trade - trade_1', props: { id: 'trade_1', type: 'trade' } })!
    const left = store.findLeafPanel('left')!
    expect(left.activeTabId).toBe(id)
    expect(id).not.toBe('trade_1')
    expect(left.tabs.at(-1)).toMatchObject({ type: 'trade', title: 'trade - trade_1', props: { id: 'trade_1', type: 'trade' }, state: {}, isPinned: false })
    expect(left.tabs.filter((t) => t.isActive).map((t) => t.id)).toEqual([id])

    // A layout whose tree has no panels left: the tab is offered to "top-right", which is not there either.
    store.currentLayout!.root = { type: 'branch', id: 'root', direction: 'vertical', size: 100, children: [] }
    expect(receiveReattach(store, { type: 'trade', title: 't' })).toBeUndefined()
  })
})

describe('the detached window', () => {
  const Widget = defineComponent({
    props: { id: String, type: String, tabState: Object, instanceId: String },
    emits: ['update-state'],
    setup: (props, { emit }) => () => h('button', { class: 'w', onClick: () => emit('update-state', { n: 1 }) }, `${props.id}|${props.type}|${props.instanceId ?? '-'}`),
  })

  function mountPage(type: string, tabId: string) {
    return mount(FloatingWindow, { props: { type, tabId } })
  }

  it('shows the widget\'s title and the widget with only its id and type, and never writes the main layout', async () => {
    const main = useLayoutStore()
    const before = stored()
    setActivePinia(createPinia())
    const app = workspaceSetup()
    setUpWorkspace({ ...app, widgets: [...app.widgets, { id: 'testWidget', title: 'Test Widget', description: '', allowMultiple: false, allowedPanels: [] }], catalog: { testWidget: Widget } })
    try {
      const w = mountPage('testWidget', 'testWidget_5')
      await nextTick()
      expect(w.find('[data-testid="floating-window-title"]').text()).toBe('Test Widget')
      expect(document.title).toBe('Test Widget - Vavediv')
      expect(w.find('.w').text()).toBe('testWidget_5|testWidget|-')
      expect(w.find('.floating-window__back').attributes('title')).toBe('Volver al panel principal')

      // The main window moves on; the detached copy's state change must not undo that.
      main.closeTab('trade_default')
      const mainNow = stored()
      expect(mainNow).not.toBe(before)
      await w.find('.w').trigger('click')
      expect(stored()).toBe(mainNow)
      w.unmount()
    } finally {
      setUpWorkspace(app)
    }
  })

  it('sends the widget back under its title to every window and closes itself; outside the host over the bus', async () => {
    const calls = fakeHost()
    const w = mountPage('unknownType', 'x_1')
    await nextTick()
    expect(w.find('.floating-window__body').element.children).toHaveLength(0)
    await w.find('.floating-window__back').trigger('click')
    await vi.waitFor(() => expect(calls.map((c) => c[0])).toEqual(['emit:tab:reattach', 'plugin:window|close']))
    // A type the registry does not know is named by itself.
    expect(calls[0]![1]).toEqual({ data: { type: 'unknownType', title: 'unknownType', props: { id: 'x_1', type: 'unknownType' }, state: {} } })
    w.unmount()

    delete window.__TRADER__
    const heard: unknown[] = []
    const onReattach = (p: unknown) => heard.push(p)
    bus.on('tab:reattach', onReattach)
    const close = vi.spyOn(window, 'close').mockImplementation(() => {})
    const w2 = mountPage('trade', 'trade_9')
    await w2.find('.floating-window__back').trigger('click')
    expect(heard).toEqual([{ type: 'trade', title: 'Trade', props: { id: 'trade_9', type: 'trade' }, state: {} }])
    expect(close).toHaveBeenCalled()
    bus.off('tab:reattach', onReattach)
    w2.unmount()
  })

  it('loads the account\'s spreads for its prices once signed in, and again for a new session', async () => {
    const app = workspaceSetup()
    const loadSpreads = vi.fn(async () => {})
    setUpWorkspace({ ...app, ports: { ...app.ports, loadSpreads } })
    try {
      const w = mountPage('symbolBook', 'symbolBook_1')
      await nextTick()
      expect(loadSpreads).not.toHaveBeenCalled()
      const auth = useAuthStore()
      auth.$patch({ loggedUser: { id: 1 } as never, token: 't1' })
      await vi.waitFor(() => expect(loadSpreads).toHaveBeenCalledTimes(1))
      auth.token = 't2'
      await vi.waitFor(() => expect(loadSpreads).toHaveBeenCalledTimes(2))
      w.unmount()
    } finally {
      setUpWorkspace(app)
    }
  })

  it('stays open when the re-attach cannot be sent', async () => {
    const calls = fakeHost({ 'plugin:window|close': 'gone' })
    const w = mountPage('trade', 'trade_2')
    await w.find('.floating-window__back').trigger('click')
    await vi.waitFor(() => expect(errors.mock.calls.map((c) => c[0])).toContain('Error reattaching window:'))
    expect(calls.map((c) => c[0])).toEqual(['emit:tab:reattach', 'plugin:window|close'])
    w.unmount()
  })
})
