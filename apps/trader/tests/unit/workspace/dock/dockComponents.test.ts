import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { Splitpanes } from 'splitpanes'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createCrossBus, useAuthStore, type CrossBus } from '@/core'
import { DockManager, WorkspaceFrame, useLayoutStore } from '@/workspace'
import { findWidgetDescriptor, widgetRegistry } from '@/app'

// A widget that counts its lives, so a test sees whether the dock kept or rebuilt it.
const lives = { mounted: 0, unmounted: 0 }
const Counting = defineComponent({
  props: { instanceId: String },
  mounted: () => { lives.mounted++ },
  unmounted: () => { lives.unmounted++ },
  setup: (props) => () => h('div', { class: 'counting', 'data-instance': props.instanceId }, 'w'),
})
const catalog = Object.freeze({ symbolBook: Counting, trade: Counting, traderPositions: Counting, orders: Counting, historical: Counting })

let wrapper: VueWrapper | null = null
let bus: CrossBus
function mountDock() {
  const layoutStore = useLayoutStore()
  wrapper = mount(DockManager, { props: { layoutStore, widgets: widgetRegistry, catalog, bus }, attachTo: document.body })
  return layoutStore
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  lives.mounted = 0
  lives.unmounted = 0
  bus = createCrossBus([])
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  bus.destroy()
})

const panelEl = (id: string) => wrapper!.find(`[data-panel-id="${id}"]`)

// The first mount compiles the dock's whole component tree, slow on a busy machine.
describe('the dock', { timeout: 30_000 }, () => {
  it('hides the other panels while one is maximized and keeps every widget alive', async () => {
    const store = mountDock()
    await nextTick()
    expect(lives.mounted).toBe(5)
    store.toggleMaximizePanel('top-right')
    await nextTick()
    const hidden = wrapper!.findAll('.dock-pane--hidden')
    expect(hidden.map((p) => p.find('[data-panel-id]').attributes('data-panel-id'))).toEqual(['left', 'bottom-right'])
    expect(panelEl('top-right').classes()).toContain('dock-panel--maximized')
    store.toggleMaximizePanel('top-right')
    await nextTick()
    expect(wrapper!.findAll('.dock-pane--hidden')).toHaveLength(0)
    expect(lives).toEqual({ mounted: 5, unmounted: 0 })
  })

  it('returns to the normal view when the maximized panel is closed', async () => {
    const store = mountDock()
    const made = store.splitPanel('top-right', 'horizontal')!
    store.toggleMaximizePanel(made)
    await nextTick()
    expect(panelEl(made).classes()).toContain('dock-panel--maximized')
    expect(wrapper!.findAll('.dock-pane--hidden').length).toBeGreaterThan(0)
    store.closePanel(made)
    await nextTick()
    expect(wrapper!.findAll('.dock-pane--hidden')).toHaveLength(0)
    expect(wrapper!.findAll('[data-panel-id]').map((p) => p.attributes('data-panel-id'))).toEqual(['left', 'top-right', 'bottom-right'])
    expect(lives.unmounted).toBe(0)
  })

  it('writes dragged splitter sizes into the tree 150 ms later, and ignores size reports of its own', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const store = mountDock()
      const top = wrapper!.findAllComponents(Splitpanes).find((c) => c.attributes('data-branch-id') === 'top-branch')!
      top.vm.$emit('resized', { panes: [{ size: 40 }, { size: 60 }] })
      top.vm.$emit('resized', { event: new MouseEvent('mouseup'), panes: [{ size: 25 }, { size: 75 }] })
      vi.advanceTimersByTime(149)
      expect(store.allPanels.slice(0, 2).map((p) => p.size)).toEqual([15, 85])
      vi.advanceTimersByTime(1)
      expect(store.allPanels.slice(0, 2).map((p) => p.size)).toEqual([25, 75])
      const stored = JSON.parse(localStorage.getItem('vavediv:current-layout')!)
      expect(stored.root.children[0].children.map((c: { size: number }) => c.size)).toEqual([25, 75])
    } finally {
      vi.useRealTimers()
    }
  })

  it('keeps hidden tabs running and draws only the active one', async () => {
    mountDock()
    await nextTick()
    const contents = panelEl('bottom-right').findAll('.tab-content')
    expect(contents.map((c) => (c.element as HTMLElement).style.display)).toEqual(['', 'none', 'none'])
    await panelEl('bottom-right').findAll('.tab')[2]!.trigger('click')
    expect(contents.map((c) => (c.element as HTMLElement).style.display)).toEqual(['none', 'none', ''])
    expect(lives.unmounted).toBe(0)
  })

  it('opens requests from the bus without putting descriptor fields on the widget element', async () => {
    const store = mountDock()
    bus.emit('widget:open-from-menu', { widget: findWidgetDescriptor('trade')!, fromMenu: true })
    await nextTick()
    const tab = store.findLeafPanel('top-right')!.tabs[1]!
    const el = wrapper!.find(`[data-instance="${tab.id}"]`)
    expect(el.exists()).toBe(true)
    for (const attr of ['id', 'title', 'description', 'allowmultiple', 'allowedpanels', 'shortcut']) expect(el.attributes(attr)).toBeUndefined()
  })

  it('shows a tab without a component as not found, listing the catalog ids in order', async () => {
    mountDock()
    bus.emit('widget:open-from-menu', { widget: findWidgetDescriptor('dom')!, fromMenu: true })
    await nextTick()
    const missing = panelEl('top-right').find('.widget-missing')
    expect(missing.text()).toContain('Component "dom" not found in catalog')
    expect(missing.text()).toContain('Available: symbolBook, trade, traderPositions, orders, historical')
  })

  it('replaces a layout whose panels are all empty by the default one when mounted', async () => {
    setActivePinia(createPinia())
    const store = useLayoutStore()
    for (const t of [...store.allTabs]) store.closeTab(t.id)
    expect(store.allTabs).toHaveLength(0)
    mountDock()
    expect(store.allTabs.map((t) => t.id)).toContain('trade_default')
  })

  it('opens a widget from the empty panel list and shows the close button on the active unpinned tab only', async () => {
    const store = mountDock()
    const made = store.splitPanel('top-right', 'horizontal')!
    await nextTick()
    await panelEl(made).findAll('button').find((b) => b.text() === 'Abrir widget')!.trigger('click')
    const choice = panelEl(made).findAll('.widget-list button').find((b) => b.text() === 'Orders')!
    await choice.trigger('click')
    // Orders allows one tab: the existing one is activated where it is and the panel stays empty.
    expect(store.findLeafPanel(made)!.tabs).toHaveLength(0)
    expect(store.findLeafPanel('bottom-right')!.activeTabId).toBe('orders_default')
    await nextTick()
    const bar = panelEl('bottom-right')
    expect(bar.findAll('.tab').map((t) => t.find('.tab-close').exists())).toEqual([false, true, false])
    store.findLeafPanel('bottom-right')!.tabs[1]!.isPinned = true
    await nextTick()
    expect(bar.findAll('.tab-close')).toHaveLength(0)
    expect(bar.findAll('.tab-pin')).toHaveLength(1)
  })

  it('offers Unpin, Duplicate, Open in window and Close on a pinned tab', async () => {
    const store = mountDock()
    store.findLeafPanel('top-right')!.tabs[0]!.isPinned = true
    await nextTick()
    await panelEl('top-right').find('.tab').trigger('contextmenu', { clientX: 10, clientY: 10 })
    await nextTick()
    const rows = [...document.body.querySelectorAll('[data-zarn-context-menu] [role="menuitem"]')].map((r) => r.textContent!.trim())
    expect(rows).toEqual(['Unpin', 'Duplicate', 'Open in window', 'Close'])
    ;(document.body.querySelectorAll<HTMLElement>('[data-zarn-context-menu] [role="menuitem"]')[1]!).click()
    expect(store.findLeafPanel('top-right')!.tabs.map((t) => t.title)).toEqual(['Trade', 'Trade (Copy)'])
  })

  it('builds a new dock, with new widgets, when the user or the token changes', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {}) // the permission refresh has no server here
    useAuthStore().$patch({ loggedUser: { id: 7 }, token: 'tok-1' })
    const layoutStore = useLayoutStore()
    wrapper = mount(WorkspaceFrame, { props: { layoutStore, widgets: widgetRegistry, catalog, bus, userTokenId: 'tok-1-7' }, attachTo: document.body })
    await nextTick()
    expect(lives).toEqual({ mounted: 5, unmounted: 0 })
    await wrapper.setProps({ userTokenId: 'tok-1-7' })
    expect(lives).toEqual({ mounted: 5, unmounted: 0 })
    await wrapper.setProps({ userTokenId: 'tok-2-7' })
    expect(lives).toEqual({ mounted: 10, unmounted: 5 })
  })
})
