import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { BotCodeEditor, claimModelUri, EditorFileRefused, fetchVerified, loadMonaco, MAIN_MODEL_URI, releaseModelUri } from '@/bots'

const bytes = new TextEncoder().encode('export const editor = 1\n')
const hex = async (b: Uint8Array) =>
  Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b as BufferSource)), (x) => x.toString(16).padStart(2, '0')).join('')
const serve = (body: Uint8Array | null, status = 200): typeof fetch =>
  (async () => (body === null ? Promise.reject(new TypeError('Failed to fetch')) : new Response(body as BodyInit, { status }))) as typeof fetch

beforeEach(() => setActivePinia(createPinia()))

describe('the editor files\' digests', () => {
  const flipped = () => {
    const b = bytes.slice()
    b[3] ^= 0x01
    return b
  }
  it.each([
    ['the file as built', () => serve(bytes), null],
    ['one byte flipped', () => serve(flipped()), 'its SHA-256 digest does not match'],
    ['a missing file', () => serve(new Uint8Array(), 404), 'status 404'],
    ['no answer', () => serve(null), 'Failed to fetch'],
  ])('%s', async (_, server, refusal) => {
    const file = { path: '/assets/monaco/editor-x.js', sha256: (await hex(bytes)).toUpperCase() }
    const got = fetchVerified(file, server())
    if (refusal === null) return expect(await got).toEqual(bytes)
    await expect(got).rejects.toThrow(new EditorFileRefused(file.path, refusal))
  })

  it('runs nothing of a load that is refused, and tries again on the next', async () => {
    await expect(loadMonaco()).rejects.toBeInstanceOf(EditorFileRefused)
    expect('MonacoEnvironment' in globalThis).toBe(false)
    expect(document.querySelector('style[data-monaco]')).toBeNull()
    const first = loadMonaco()
    expect(loadMonaco()).toBe(first)
    await expect(first).rejects.toBeInstanceOf(EditorFileRefused)
  })
})

describe('BotCodeEditor without its editor', () => {
  it('says why and keeps the text editable in a plain text area', async () => {
    const w = mount(BotCodeEditor, { props: { modelValue: '  onInit(ctx) {},' } })
    await flushPromises()
    await expect.poll(() => w.find('[data-testid="bot-code-fallback"]').exists()).toBe(true)
    expect(w.get('[data-testid="bot-code-editor-error"]').text()).toContain('its SHA-256 digest does not match')
    const area = w.get<HTMLTextAreaElement>('[data-testid="bot-code-fallback"]')
    expect(area.element.value).toBe('  onInit(ctx) {},')
    await area.setValue('  onTick(ctx) {},')
    expect(w.emitted('update:modelValue')).toEqual([['  onTick(ctx) {},']])
    await w.setProps({ modelValue: '  onTimer(ctx) {},' })
    expect(area.element.value).toBe('  onTimer(ctx) {},')
    w.unmount()
  })
})

describe('editor models', () => {
  it('gives every open editor its own model URI and reuses a closed one\'s', () => {
    const a = claimModelUri()
    const b = claimModelUri()
    const c = claimModelUri()
    expect([a, b, c]).toEqual([MAIN_MODEL_URI, 'inmemory://bot/2/main.ts', 'inmemory://bot/3/main.ts'])
    releaseModelUri(b)
    expect(claimModelUri()).toBe(b)
    releaseModelUri(a)
    expect(claimModelUri()).toBe(MAIN_MODEL_URI)
    for (const u of [a, b, c]) releaseModelUri(u)
  })
})
