import * as esbuild from 'esbuild-wasm'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { BOT_EVENT, BotInstance, botEventBus, createBotCompiler, defaultBotBody, wrapBotSource, type BotEvent } from '@/bots'
import type { CompilerPort } from '@/bots/compiler/botCompiler'
import { startCompilerWorker } from '@/bots/compiler/compilerWorkerCore'
import { transformBot } from '@/bots/compiler/transform'
import { functionLoader } from '../support/inProcessWorker'

// The bundler runs for real here, in Node; in the window it runs in its own worker.
// Its WebAssembly takes seconds to start on a loaded machine: once, before the tests.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(() => esbuild.initialize({}), 120_000)

const meta = { id: 'bot_1', name: 'My "quoted"\nbot', version: '1.0.0', permissions: ['read-market', 'trade'] }

/** The compiler worker's core behind a port in this thread; `load` decides how the bundler starts. */
function inProcessCompiler(load: () => Promise<typeof esbuild> = async () => esbuild) {
  const ports: Array<{ terminated: boolean }> = []
  const spawn = (): CompilerPort => {
    const state = { terminated: false }
    ports.push(state)
    const port: CompilerPort = {
      onmessage: null,
      onerror: null,
      postMessage: (m) => queueMicrotask(() => void handle(structuredClone(m))),
      terminate: () => {
        state.terminated = true
      },
    }
    const handle = startCompilerWorker((reply) => queueMicrotask(() => port.onmessage?.({ data: reply })), load)
    return port
  }
  return { compiler: createBotCompiler(spawn), ports }
}

describe('wrapBotSource', () => {
  it('puts the body on line 7 of a module carrying the metadata as JSON', async () => {
    const text = wrapBotSource(meta, '  onInit(ctx) {\n    ctx.log.info("hi")\n  },')
    const lines = text.split('\n')
    expect(lines.slice(0, 6)).toEqual([
      'function defineBot(def) { return def; }',
      'export default defineBot({',
      '  id: "bot_1",',
      '  name: "My \\"quoted\\"\\nbot",',
      '  version: "1.0.0",',
      '  permissions: ["read-market","trade"],',
    ])
    expect(lines.slice(6)).toEqual(['  onInit(ctx) {', '    ctx.log.info("hi")', '  },', '})', ''])
    const out = await transformBot(esbuild, text)
    expect(out.errors).toEqual([])
    const module = { exports: {} as { default?: { name?: string; permissions?: string[] } } }
    ;(await functionLoader(out.code))(module, module.exports, (d) => d)
    expect(module.exports.default).toMatchObject({ name: meta.name, permissions: meta.permissions })
  })

  it('takes a new bot\'s default body whatever its name holds', async () => {
    const name = `O'Brien's "bot" \\ ${'`'}\${x}${'`'}\nline`
    const out = await transformBot(esbuild, wrapBotSource({ ...meta, name }, defaultBotBody(name)))
    expect(out.errors).toEqual([])
    const logged: string[] = []
    const module = { exports: {} as { default?: { onInit(ctx: unknown): void } } }
    ;(await functionLoader(out.code))(module, module.exports, (d) => d)
    module.exports.default!.onInit({ log: { info: (m: string) => logged.push(m) } })
    expect(logged[0]).toBe(`${name} started!`)
  })
})

describe('transformBot', () => {
  it('strips types into a CommonJS module for ES2020', async () => {
    const text = wrapBotSource(meta, '  onTick(ctx: any, tick: { bid: number }) {\n    const x = tick?.bid ?? 0 as number\n  },')
    const out = await transformBot(esbuild, text)
    expect(out).toMatchObject({ errors: [], warnings: [] })
    expect(out.code).toContain('module.exports')
    expect(out.code).not.toContain(': number')
    // ES2020 keeps optional chaining; minification only when asked.
    expect(out.code).toContain('?.bid')
    const min = await transformBot(esbuild, text, { minify: true })
    expect(min.code.length).toBeLessThan(out.code.length)
  })

  it.each([
    ['a syntax error on the body\'s first line', '  onInit(ctx) { const = 1 },\n  onTick() {},', /\(line 7\)$/],
    ['a body that is a whole module', "export default { onInit() {} }", /\(line 7\)$/],
  ])('reports %s with its line', async (_, body, pattern) => {
    const out = await transformBot(esbuild, wrapBotSource(meta, body))
    expect(out.code).toBe('')
    expect(out.warnings).toEqual([])
    expect(out.errors.length).toBeGreaterThan(0)
    expect(out.errors[0]).toMatch(pattern)
  })

  it('formats warnings with their line, and other failures by their message', async () => {
    const warned = await transformBot(esbuild, wrapBotSource(meta, '  onInit(ctx) { if (typeof ctx == "nope") {} },'))
    expect(warned.code).not.toBe('')
    expect(warned.warnings).toEqual([expect.stringMatching(/"nope".*\(line 7\)$/)])
    const failing = {
      transform: () => Promise.reject(Object.assign(new Error('service stopped'), { errors: [] })),
    }
    expect(await transformBot(failing, 'x')).toEqual({ code: '', errors: ['service stopped'], warnings: [] })
    const noLocation = { transform: () => Promise.reject({ errors: [{ text: 'odd', location: null }] }) }
    expect((await transformBot(noLocation, 'x')).errors).toEqual(['odd (line ?)'])
  })
})

describe('the window\'s compiler', () => {
  it('shares one start-up among callers that come while it loads', async () => {
    let loads = 0
    const { compiler, ports } = inProcessCompiler(async () => {
      loads++
      return esbuild
    })
    const [a, b] = await Promise.all([
      compiler.compile(wrapBotSource(meta, '  onInit() {},')),
      compiler.compile(wrapBotSource(meta, '  onInit( {,')),
    ])
    expect(a.errors).toEqual([])
    expect(b.errors[0]).toMatch(/\(line 7\)$/)
    await compiler.compile('export default {}')
    expect([loads, ports.length]).toEqual([1, 1])
  })

  it('throws a failed start-up to every waiting caller and tries afresh on the next compile', async () => {
    let loads = 0
    const { compiler, ports } = inProcessCompiler(async () => {
      if (++loads === 1) throw new Error('wasm missing')
      return esbuild
    })
    const first = [compiler.compile('export default {}'), compiler.compile('export default {}')]
    for (const p of first) await expect(p).rejects.toThrow('wasm missing')
    expect(ports[0].terminated).toBe(true)
    expect((await compiler.compile('export default {}')).errors).toEqual([])
    expect(ports).toHaveLength(2)
  })
})

describe('BotInstance.compile', () => {
  afterEach(() => botEventBus.all.clear())

  function instance(compiler = inProcessCompiler().compiler) {
    const events: BotEvent[] = []
    botEventBus.on(BOT_EVENT, (e) => events.push(e))
    return { bot: new BotInstance('bot_1', null, null, null, { compiler }), events }
  }

  it('keeps the code of a good compile and reports a failed one', async () => {
    const { bot, events } = instance()
    const ok = await bot.compile(wrapBotSource(meta, '  onInit() {},'))
    expect(ok).toEqual({ success: true, errors: [], warnings: [] })
    expect([bot.status, bot.compiledCode]).toEqual(['idle', expect.stringContaining('module.exports')])
    const code = bot.compiledCode
    const bad = await bot.compile(wrapBotSource(meta, '  onInit( {,'))
    expect(bad.success).toBe(false)
    expect(bot.status).toBe('error')
    expect(bot.compiledCode).toBe(code)
    expect(events).toEqual([
      { type: 'BOT_COMPILING', botId: 'bot_1' },
      { type: 'BOT_COMPILED', success: true, botId: 'bot_1' },
      { type: 'BOT_COMPILING', botId: 'bot_1' },
      { type: 'BOT_COMPILED', success: false, errors: bad.errors, botId: 'bot_1' },
    ])
  })

  it('fails with the compiler\'s start-up error and stays "compiling"', async () => {
    const { compiler } = inProcessCompiler(() => Promise.reject(new Error('no bundler')))
    const { bot, events } = instance(compiler)
    await expect(bot.compile('x')).rejects.toThrow('no bundler')
    expect(bot.status).toBe('compiling')
    expect(events.map((e) => e.type)).toEqual(['BOT_COMPILING'])
  })
})
