import * as esbuild from 'esbuild-wasm'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  BOT_EVENT,
  BotLibrary,
  BotManager,
  botEventBus,
  disposeBotManager,
  installBotManager,
  useBotEditor,
  useBotsStore,
  type BotCompiler,
  type BotEvent,
  type BotRecord,
} from '@/bots'
import { transformBot } from '@/bots/compiler/transform'

// The bundler runs for real, in this thread.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(() => esbuild.initialize({}), 120_000)
const bundler: BotCompiler = { compile: (text, options) => transformBot(esbuild, text, options) }

const record = (extra: Partial<BotRecord> = {}): BotRecord => ({
  id: 'b1', name: 'Alpha', version: '2.0.0', source: '  onInit(ctx) {},', permissions: ['read-market'], createdAt: 0, updatedAt: 0, ...extra,
})

let events: BotEvent[] = []
const onEvent = (e: BotEvent) => events.push(e)

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  installBotManager(new BotManager({ compiler: bundler }))
  events = []
  botEventBus.on(BOT_EVENT, onEvent)
})
afterEach(() => {
  botEventBus.off(BOT_EVENT, onEvent)
  disposeBotManager()
})

describe('useBotEditor', () => {
  it('keeps the text until saved: dirty after a change, clean after save or reload', () => {
    BotLibrary.save(record())
    const ed = useBotEditor('b1')
    expect([ed.sourceCode.value, ed.isDirty.value]).toEqual(['  onInit(ctx) {},', false])
    ed.updateSource('  onTick(ctx) {},')
    expect(ed.isDirty.value).toBe(true)
    expect(BotLibrary.get('b1')!.source).toBe('  onInit(ctx) {},')
    ed.save()
    expect([BotLibrary.get('b1')!.source, ed.isDirty.value]).toEqual(['  onTick(ctx) {},', false])
    ed.updateSource('  onTimer(ctx) {},')
    ed.loadSource()
    expect([ed.sourceCode.value, ed.isDirty.value]).toEqual(['  onTick(ctx) {},', false])
  })

  it('saves metadata to the record and the store summary, keeping the unsaved text apart', () => {
    BotLibrary.save(record())
    const store = useBotsStore()
    store.setStatus('b1', 'stopped')
    const ed = useBotEditor('b1')
    ed.updateSource('  unsaved,')
    vi.spyOn(Date, 'now').mockReturnValue(5000)
    ed.updateMetadata({ name: 'Beta', version: '2.1.0', permissions: ['trade'] })
    expect(BotLibrary.get('b1')).toMatchObject({ name: 'Beta', version: '2.1.0', permissions: ['trade'], source: '  onInit(ctx) {},' })
    expect(store.getBotById('b1')).toMatchObject({ name: 'Beta', version: '2.1.0', permissions: ['trade'], status: 'stopped', updatedAt: 5000 })
  })

  it.each([
    ['a good body', '  onInit(ctx) { ctx.log.info("hi") },', true, 'idle'],
    ['a broken body', '  onInit(ctx) { const = 1 },', false, 'error'],
  ] as const)('compiles %s with the record\'s metadata and reports the result', async (_, body, success, status) => {
    BotLibrary.save(record())
    const store = useBotsStore()
    const ed = useBotEditor('b1')
    ed.updateSource(body)
    const pending = ed.compile()
    expect([ed.isCompiling.value, store.getBotStatus('b1')]).toEqual([true, 'compiling'])
    const r = await pending
    expect(r.success).toBe(success)
    expect(ed.isCompiling.value).toBe(false)
    expect(store.getBotStatus('b1')).toBe(status)
    expect(ed.compilationErrors.value).toEqual(r.errors)
    if (success) expect(ed.compilationErrors.value).toEqual([])
    else expect(ed.compilationErrors.value[0]).toMatch(/\(line 7\)$/)
    expect(events.find((e) => e.type === 'BOT_COMPILED')).toMatchObject({ botId: 'b1', success })
  })

  it('wraps the text with the record\'s name, version and permissions', async () => {
    BotLibrary.save(record())
    const seen: string[] = []
    installBotManager(new BotManager({ compiler: { compile: (t, o) => (seen.push(t), bundler.compile(t, o)) } }))
    await useBotEditor('b1').compile()
    expect(seen[0]).toContain('name: "Alpha"')
    expect(seen[0]).toContain('version: "2.0.0"')
    expect(seen[0]).toContain('permissions: ["read-market"]')
  })

  it('ends a compile whose bundler cannot start as a failed one, not a compile that never ends', async () => {
    BotLibrary.save(record())
    installBotManager(new BotManager({ compiler: { compile: () => Promise.reject(new Error('bundler could not load')) } }))
    const ed = useBotEditor('b1')
    const r = await ed.compile()
    expect(r).toEqual({ success: false, errors: ['bundler could not load'], warnings: [] })
    expect([ed.isCompiling.value, useBotsStore().getBotStatus('b1')]).toEqual([false, 'error'])
  })
})
