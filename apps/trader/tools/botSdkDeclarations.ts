// The code editor's declarations of a bot's world, printed from src/bots/sdk.ts
// by the TypeScript compiler when the app is built, so that what the editor
// offers cannot drift from what the bot host gives a bot.
import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import ts from 'typescript'
import type { Plugin } from 'vite'

const VIRTUAL = 'virtual:bot-sdk-declarations'
const RESOLVED = `\0${VIRTUAL}`
const sdkFile = () => fileURLToPath(new URL('../src/bots/sdk.ts', import.meta.url))

// The chart member the worker also offers is not the editor's to show.
const HIDDEN = new Set(['BotChartAPI'])

const EDITOR_GLOBALS = `declare function defineBot(definition: BotDefinition): any

// The editor holds the members of one definition; these name what its hooks see.
declare const ctx: BotContext
declare const tick: Tick
declare const candle: Candle
`

export interface BotSdkDeclarations {
  /** The records a bot reads: every interface whose name does not start with "Bot". */
  tradeCore: string
  /** The rest of the types, then `defineBot` and the globals of the edited fragment. */
  botSdk: string
}

const hidesType = (m: ts.TypeElement) =>
  ts.isPropertySignature(m) && !!m.type && ts.isTypeReferenceNode(m.type) && ts.isIdentifier(m.type.typeName) && HIDDEN.has(m.type.typeName.text)

export function botSdkDeclarations(source: string): BotSdkDeclarations {
  const file = ts.createSourceFile('sdk.ts', source, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS)
  const printer = ts.createPrinter({ removeComments: true })
  const print = (node: ts.Node) => printer.printNode(ts.EmitHint.Unspecified, node, file)
  // Global declarations in the editor: no module keywords.
  const local = (mods: ts.NodeArray<ts.ModifierLike> | undefined) => mods?.filter((m) => m.kind !== ts.SyntaxKind.ExportKeyword)
  const core: string[] = []
  const sdk: string[] = []
  for (const s of file.statements) {
    if (ts.isInterfaceDeclaration(s)) {
      if (HIDDEN.has(s.name.text)) continue
      const members = s.members.filter((m) => !hidesType(m))
      const node = ts.factory.updateInterfaceDeclaration(s, local(s.modifiers), s.name, s.typeParameters, s.heritageClauses, members)
      ;(s.name.text.startsWith('Bot') ? sdk : core).push(print(node))
    } else if (ts.isTypeAliasDeclaration(s)) {
      sdk.push(print(ts.factory.updateTypeAliasDeclaration(s, local(s.modifiers), s.name, s.typeParameters, s.type)))
    }
    // Values (the app's lists of names) have no place in a declaration file.
  }
  return { tradeCore: `${core.join('\n\n')}\n`, botSdk: `${sdk.join('\n\n')}\n\n${EDITOR_GLOBALS}` }
}

/** Serves `virtual:bot-sdk-declarations`: TRADE_CORE_DTS and BOT_SDK_DTS, printed from sdk.ts. */
export function botSdkDeclarationsPlugin(): Plugin {
  return {
    name: 'bot-sdk-declarations',
    resolveId: (id) => (id === VIRTUAL ? RESOLVED : undefined),
    load(id) {
      if (id !== RESOLVED) return undefined
      const file = sdkFile()
      this.addWatchFile(file)
      const d = botSdkDeclarations(readFileSync(file, 'utf8'))
      return `export const TRADE_CORE_DTS = ${JSON.stringify(d.tradeCore)}\nexport const BOT_SDK_DTS = ${JSON.stringify(d.botSdk)}\n`
    },
  }
}
