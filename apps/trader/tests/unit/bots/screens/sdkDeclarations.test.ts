import ts from 'typescript'
import { describe, expect, it, vi } from 'vitest'
import { BOT_SDK_DTS, TRADE_CORE_DTS } from '@/bots'
import { botSdkDeclarations } from '../../../../tools/botSdkDeclarations'

// The declarations as the editor's language service reads them (printed from
// the bot SDK by the build), checked by TypeScript itself. Each source is its own file of one program: the standard
// library is read once.
vi.setConfig({ testTimeout: 60_000 })
function diagnostics(sources: string[]): string[][] {
  const names = sources.map((_, i) => `case${i}.ts`)
  const files: Record<string, string> = { 'trade-core.d.ts': TRADE_CORE_DTS, 'bot-sdk.d.ts': BOT_SDK_DTS }
  sources.forEach((s, i) => (files[names[i]!] = s))
  const options: ts.CompilerOptions = { target: ts.ScriptTarget.ES2020, module: ts.ModuleKind.ESNext, strict: false, noEmit: true, lib: ['lib.es2020.d.ts'], types: [] }
  const host = ts.createCompilerHost(options)
  const read = host.getSourceFile.bind(host)
  host.getSourceFile = (name, lang) => (name in files ? ts.createSourceFile(name, files[name]!, lang) : read(name, lang))
  const program = ts.createProgram(Object.keys(files), options, host)
  const all = ts.getPreEmitDiagnostics(program)
  const text = (d: ts.Diagnostic) => ts.flattenDiagnosticMessageText(d.messageText, '\n')
  const global = all.filter((d) => !d.file || !names.includes(d.file.fileName)).map(text)
  return names.map((n) => [...global, ...all.filter((d) => d.file?.fileName === n).map(text)])
}

const WHOLE_BOT = `defineBot({
  id: 'x', permissions: ['trade', 'storage'],
  async onTick(ctx, tick) {
    const info: SymbolInfo | undefined = ctx.market.getSymbolInfo('EURUSD')
    const candles: Candle[] = await ctx.market.getCandles('EURUSD', '1m', 10)
    const { orderId } = await ctx.order.send({ symbol: 'EURUSD', type: 'market', side: 'buy', volume: 0.01, sl: tick.bid - 0.001 })
    await ctx.order.cancel(orderId)
    const open: Position[] = await ctx.portfolio.getPositions()
    const equity: number = (await ctx.portfolio.getEquity()) + (await ctx.portfolio.getBalance())
    const n = ctx.storage.get<number>('n') ?? 0
    ctx.storage.set('n', n + 1)
    ctx.storage.delete('old')
    ctx.log.info('tick', info?.digits, candles.length, open.length, equity, ctx.market.getLastTick('EURUSD')?.ask)
  },
  onCandleClose(ctx, c) { ctx.log.debug(String(c.close + candle.volume)) },
})
ctx.log.warn(String(tick.time))`

const REFUSED: Array<[string, string, RegExp]> = [
  ['the chart member, which the editor does not offer', `ctx.chart.clearAll()`, /Property 'chart' does not exist/],
  ['an order type the bot host does not know', `ctx.order.send({ symbol: 'X', type: 'ioc', side: 'buy', volume: 1 })`, /'"ioc"' is not assignable/],
  ['a permission that does not exist', `defineBot({ permissions: ['admin'] })`, /'"admin"' is not assignable/],
]

describe('the bot SDK declarations', () => {
  const [whole, ...refused] = diagnostics([WHOLE_BOT, ...REFUSED.map((c) => c[1])])

  it('type a whole bot through every part of its context', () => {
    expect(whole).toEqual([])
  })

  it.each(REFUSED.map((c, i) => [c[0], i, c[2]] as const))('refuse %s', (_, i, message) => {
    expect(refused[i]!.join('\n')).toMatch(message)
  })
})

describe('printing the declarations from the SDK', () => {
  it('keeps the types as globals, records apart, and leaves out values and the chart', () => {
    const d = botSdkDeclarations(`
export interface Quote { bid: number }
export const KINDS: readonly string[] = ['a']
export interface BotChartAPI { clearAll(): void }
export type BotKind = 'a' | 'b'
export interface BotContext {
  quote: Quote
  chart: BotChartAPI
  kind?: BotKind
}`)
    const squash = (t: string) => t.replace(/\s+/g, ' ').trim()
    expect(squash(d.tradeCore)).toBe('interface Quote { bid: number; }')
    expect(squash(d.botSdk)).toMatch(/^type BotKind = 'a' \| 'b'; interface BotContext \{ quote: Quote; kind\?: BotKind; \} declare function defineBot/)
  })
})
