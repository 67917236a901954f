import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { bus } from '@/core'
import { installMotionGate } from '@/kit'
import { CHAT_HINTS, ChatButton, ChatHistory, ChatInput } from '@/assistant'

describe('ChatInput', () => {
  it.each([
    ['Enter sends the trimmed text and empties the field', '  hola  ', {}, { disabled: false }, ['hola'], ''],
    ['a blank text is not sent', '   ', {}, { disabled: false }, [], '   '],
    ['nothing is sent while disabled', 'hola', {}, { disabled: true }, [], 'hola'],
    ['nothing is sent while loading', 'hola', {}, { loading: true }, [], 'hola'],
    ['Shift+Enter breaks the line', 'hola', { shiftKey: true }, {}, [], 'hola\n'],
    ['Ctrl+Enter breaks the line', 'hola', { ctrlKey: true }, {}, [], 'hola\n'],
  ])('%s', async (_what, text, mods, props, sent, left) => {
    const w = mount(ChatInput, { props: { modelValue: text, ...props } })
    const area = w.get('textarea')
    ;(area.element as HTMLTextAreaElement).value = text
    ;(area.element as HTMLTextAreaElement).setSelectionRange(text.length, text.length)
    await area.trigger('keydown', { key: 'Enter', ...mods })
    expect((w.emitted('send') ?? []).map((e) => e[0])).toEqual(sent)
    expect((area.element as HTMLTextAreaElement).value).toBe(left)
  })
})

describe('ChatButton', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('shows every hint once per round, on its timing, and not while hovered', async () => {
    const w = mount(ChatButton)
    const bubble = () => w.find('[data-testid="chat-button-hint"]')
    const seen: string[] = []
    await vi.advanceTimersByTimeAsync(10_000)
    for (let k = 0; k < CHAT_HINTS.length; k++) {
      expect(w.get('[data-testid="chat-button"]').classes()).toContain('chat-button-drop')
      expect(bubble().exists()).toBe(false)
      await vi.advanceTimersByTimeAsync(500)
      expect(w.get('[data-testid="chat-button"]').classes()).not.toContain('chat-button-drop')
      seen.push(bubble().text())
      await vi.advanceTimersByTimeAsync(5_000)
      expect(bubble().exists()).toBe(false)
      await vi.advanceTimersByTimeAsync(4_500)
    }
    expect([...seen].sort()).toEqual([...CHAT_HINTS].sort())

    await vi.advanceTimersByTimeAsync(500)
    expect(bubble().exists()).toBe(true)
    await w.get('[data-testid="chat-button"]').trigger('mouseenter')
    expect(bubble().exists()).toBe(false)
    w.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('holds its round while the page is hidden and starts it anew when shown', async () => {
    let visibility: DocumentVisibilityState = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    vi.spyOn(document, 'hasFocus').mockReturnValue(true)
    const stop = installMotionGate()
    const setVisibility = (v: DocumentVisibilityState) => {
      visibility = v
      document.dispatchEvent(new Event('visibilitychange'))
    }
    const w = mount(ChatButton)
    const moving = () => w.get('[data-testid="chat-button"]').classes().includes('chat-button-drop')
    await vi.advanceTimersByTimeAsync(6_000)
    setVisibility('hidden')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(moving()).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
    setVisibility('visible')
    await vi.advanceTimersByTimeAsync(9_999)
    expect(moving()).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(moving()).toBe(true)
    w.unmount()
    stop()
    vi.restoreAllMocks()
  })

  it('toggles its look and the chat panel', async () => {
    const opened = vi.fn()
    bus.on('chat:open', opened)
    const w = mount(ChatButton)
    const button = w.get('[data-testid="chat-button"]')
    await button.trigger('click')
    expect(button.attributes('data-open')).toBe('true')
    await button.trigger('click')
    expect(button.attributes('data-open')).toBe('false')
    expect(opened).toHaveBeenCalledTimes(2)
    bus.off('chat:open', opened)
    w.unmount()
  })
})

describe('ChatHistory', () => {
  const now = new Date('2026-03-10T12:00:00Z').getTime()
  const ago = (ms: number) => new Date(now - ms).toISOString()

  it('names the age of each conversation', () => {
    vi.useFakeTimers({ now })
    const rows = [
      [ago(30_000), 'Ahora'],
      [ago(5 * 60_000), 'Hace 5m'],
      [ago(3 * 3_600_000), 'Hace 3h'],
      [ago(2 * 86_400_000), 'Hace 2d'],
      [ago(9 * 86_400_000), new Date(now - 9 * 86_400_000).toLocaleDateString()],
    ]
    const w = mount(ChatHistory, { props: { conversations: rows.map(([t], k) => ({ id: k, title: `c${k}`, updated_at: t })), conversationId: 1 } })
    const shown = w.findAll('[data-testid="chat-history-row"]')
    expect(shown.map((r) => r.find('.text-xs').text())).toEqual(rows.map(([, age]) => age))
    expect(shown.map((r) => r.attributes('data-current'))).toEqual(['false', 'true', 'false', 'false', 'false'])
    vi.useRealTimers()
  })

  it('deletes a row without selecting it, and says when there is none', async () => {
    const w = mount(ChatHistory, { props: { conversations: [{ id: 7, title: 'a', updated_at: new Date().toISOString() }] } })
    await w.get('[data-testid="chat-history-delete"]').trigger('click')
    expect(w.emitted('delete')).toEqual([[7]])
    expect(w.emitted('select')).toBeUndefined()
    await w.get('[data-testid="chat-history-row"]').trigger('click')
    expect(w.emitted('select')).toEqual([[7]])
    await w.setProps({ conversations: [] })
    expect(w.get('[data-testid="chat-history-empty"]').text()).toBe('No hay conversaciones anteriores')
  })
})
