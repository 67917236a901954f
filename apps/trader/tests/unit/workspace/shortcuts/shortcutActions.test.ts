import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, ref } from 'vue'
import { bus } from '@/core'
import { registerWhenSignedIn, useLayoutStore, useShortcuts } from '@/workspace'
import '@/app'

let shortcuts: ReturnType<typeof useShortcuts>
const flush = () => new Promise((r) => setTimeout(r, 0))

function press(key: string, mods: { cmd?: boolean; ctrl?: boolean; shift?: boolean; repeat?: boolean } = {}) {
  const mac = shortcuts.isMac
  const e = new KeyboardEvent('keydown', {
    key, cancelable: true, repeat: mods.repeat ?? false, shiftKey: !!mods.shift,
    ctrlKey: !!mods.ctrl || (!!mods.cmd && !mac), metaKey: !!mods.cmd && mac,
  })
  window.dispatchEvent(e)
  return e
}

// happy-dom has no page dialogs; the user's answers are given here.
const dialogNames = ['confirm', 'prompt'] as const
function answerDialogs(answers: Partial<Record<(typeof dialogNames)[number], (...a: unknown[]) => unknown>>) {
  for (const [name, fn] of Object.entries(answers)) Object.defineProperty(window, name, { value: fn, configurable: true, writable: true })
}

// Activation times decide the most recent tab; the clock moves only when a test says so.
const later = () => vi.setSystemTime(Date.now() + 10)

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(1_700_000_000_000)
  localStorage.clear()
  setActivePinia(createPinia())
  shortcuts = useShortcuts()
  shortcuts.registerShortcuts()
})
afterEach(() => {
  vi.useRealTimers()
  shortcuts.unregisterShortcuts()
  for (const name of dialogNames) delete (window as unknown as Record<string, unknown>)[name]
})

describe('registration', () => {
  it('registers at the first signed-in moment, once, and keeps it across sign-outs', async () => {
    const register = vi.fn()
    const authed = ref(false)
    registerWhenSignedIn(authed, register)
    expect(register).not.toHaveBeenCalled()
    authed.value = true
    await nextTick()
    authed.value = false
    await nextTick()
    authed.value = true
    await nextTick()
    expect(register).toHaveBeenCalledTimes(1)
    registerWhenSignedIn(ref(true), register)
    expect(register).toHaveBeenCalledTimes(2)
  })

  it('binds the keys once however often it is asked', () => {
    shortcuts.registerShortcuts()
    press('=', { cmd: true })
    expect(localStorage.getItem('app-zoom-level')).toBe('14')
  })
})

describe('actions', () => {
  it('opens a widget with cmd B, but not with Shift held nor on key repeat', () => {
    const seen = vi.fn()
    bus.on('widget:open-from-menu', seen)
    expect(press('b', { cmd: true, shift: true }).defaultPrevented).toBe(false)
    press('b', { cmd: true, repeat: true })
    expect(seen).not.toHaveBeenCalled()
    expect(press('b', { cmd: true }).defaultPrevented).toBe(true)
    expect(seen).toHaveBeenCalledTimes(1)
    expect(seen.mock.calls[0]![0]).toMatchObject({ widget: { id: 'symbolBook' }, fromMenu: true })
    bus.off('widget:open-from-menu', seen)
  })

  it('keeps zoom within 10 and 20 and resets to 13', () => {
    for (let i = 0; i < 9; i++) press('=', { cmd: true })
    expect(document.documentElement.style.fontSize).toBe('20px')
    for (let i = 0; i < 12; i++) press('-', { cmd: true })
    expect(document.documentElement.style.fontSize).toBe('10px')
    press('0', { cmd: true })
    expect(document.documentElement.style.fontSize).toBe('13px')
  })

  it.each([
    [false, 'keeps'],
    [true, 'resets'],
  ])('cmd shift R answered %s %s the layout', async (answer) => {
    const layout = useLayoutStore()
    layout.splitPanel('top-right', 'vertical')
    const confirm = vi.fn(() => answer)
    answerDialogs({ confirm })
    press('R', { cmd: true, shift: true })
    await flush()
    expect(confirm).toHaveBeenCalledWith('¿Resetear al layout por defecto?')
    expect(layout.allPanels).toHaveLength(answer ? 3 : 4)
  })

  it('saves under the name given to the prompt, blanks kept', () => {
    answerDialogs({ prompt: () => '  A  ' })
    press('s', { cmd: true })
    expect(useLayoutStore().savedLayouts.map((l) => l.name)).toEqual(['  A  '])
  })

  it('closes the most recent active tab with cmd W unless it is pinned', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const layout = useLayoutStore()
    later()
    layout.setActiveTab('bottom-right', 'orders_default')
    layout.findLeafPanel('bottom-right')!.tabs[1]!.isPinned = true
    press('w', { cmd: true })
    await flush()
    expect(layout.allTabs.map((t) => t.id)).toContain('orders_default')
    layout.findLeafPanel('bottom-right')!.tabs[1]!.isPinned = false
    press('w', { cmd: true })
    await flush()
    expect(layout.allTabs.map((t) => t.id)).not.toContain('orders_default')
  })

  it('cycles the tabs of the most recent panel with Ctrl+Tab and Ctrl+Shift+Tab', () => {
    const layout = useLayoutStore()
    later()
    layout.setActiveTab('bottom-right', 'historical_default')
    later()
    press('Tab', { ctrl: true })
    expect(layout.findLeafPanel('bottom-right')!.activeTabId).toBe('positions_default')
    later()
    press('Tab', { ctrl: true, shift: true })
    expect(layout.findLeafPanel('bottom-right')!.activeTabId).toBe('historical_default')
    later()
    layout.setActiveTab('top-right', 'trade_default')
    press('Tab', { ctrl: true })
    expect(layout.findLeafPanel('top-right')!.activeTabId).toBe('trade_default')
  })
})
