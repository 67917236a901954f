import type { Monaco } from './monacoLoader'

// What the editor's language service knows of a bot's world: the records and
// the context a bot's hooks receive, printed from ../sdk.ts by the build. The
// chart member the worker also offers is left out on purpose.
export { BOT_SDK_DTS, TRADE_CORE_DTS } from 'virtual:bot-sdk-declarations'
import { BOT_SDK_DTS, TRADE_CORE_DTS } from 'virtual:bot-sdk-declarations'

export const TRADE_CORE_LIB_URI = 'inmemory://model/trade-core.d.ts'
export const BOT_SDK_LIB_URI = 'inmemory://model/bot-sdk.d.ts'

// The language service is set up once per window: options and the SDK's declarations.
const configured = new WeakSet<object>()
export function configureBotLanguage(monaco: Monaco): void {
  if (configured.has(monaco)) return
  configured.add(monaco)
  const ts = monaco.typescript
  ts.typescriptDefaults.setCompilerOptions({
    target: ts.ScriptTarget.ES2020,
    moduleResolution: ts.ModuleResolutionKind.NodeJs,
    module: ts.ModuleKind.ESNext,
    allowNonTsExtensions: true,
    allowJs: true,
    strict: false,
  })
  // The compiler reports the errors; the editor draws no marks.
  ts.typescriptDefaults.setDiagnosticsOptions({ noSemanticValidation: true, noSyntaxValidation: true })
  ts.typescriptDefaults.addExtraLib(TRADE_CORE_DTS, TRADE_CORE_LIB_URI)
  ts.typescriptDefaults.addExtraLib(BOT_SDK_DTS, BOT_SDK_LIB_URI)
}
