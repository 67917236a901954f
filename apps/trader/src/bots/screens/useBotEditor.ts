// One editor's working state for one bot: the text until it is saved, the
// last compile's messages, and the saves and compiles through the manager.
import { ref } from 'vue'
import { wrapBotSource } from '../compiler'
import { BOT_PERMISSIONS, type BotPermission } from '../sdk'
import { BotLibrary, summaryOf, useBotsStore } from '../library'
import { botManager } from '../manager'

export interface BotMetadata {
  name: string
  version: string
  permissions: BotPermission[]
}

export interface EditorCompileResult {
  success: boolean
  errors: string[]
  warnings: string[]
}

export function useBotEditor(botId: string) {
  const store = useBotsStore()
  const manager = botManager()
  const sourceCode = ref(BotLibrary.get(botId)?.source ?? '')
  const compilationErrors = ref<string[]>([])
  const compilationWarnings = ref<string[]>([])
  const isCompiling = ref(false)
  const isDirty = ref(false)

  function updateSource(text: string): void {
    sourceCode.value = text
    isDirty.value = true
  }

  function updateMetadata(meta: BotMetadata): void {
    const record = BotLibrary.get(botId)
    if (!record) return
    const saved = manager.update({ ...record, name: meta.name, version: meta.version, permissions: [...meta.permissions] })
    store.addBot({ ...summaryOf(saved, store.getBotStatus(botId)), updatedAt: Date.now() })
    isDirty.value = true
  }

  function save(): void {
    manager.updateSource(botId, sourceCode.value)
    isDirty.value = false
  }

  async function compile(): Promise<EditorCompileResult> {
    isCompiling.value = true
    compilationErrors.value = []
    compilationWarnings.value = []
    store.setStatus(botId, 'compiling')
    try {
      const record = BotLibrary.get(botId)
      const wrapped = wrapBotSource(
        {
          id: record?.id ?? botId,
          name: record?.name || 'Bot',
          version: record?.version || '1.0.0',
          permissions: record?.permissions ?? [...BOT_PERMISSIONS],
        },
        sourceCode.value,
      )
      let result: EditorCompileResult
      try {
        result = await manager.compile(botId, wrapped)
      } catch (e) {
        // A bundler that cannot start is a failed compile, not one that never ends.
        result = { success: false, errors: [e instanceof Error ? e.message : String(e)], warnings: [] }
      }
      compilationErrors.value = result.errors
      compilationWarnings.value = result.warnings
      store.setStatus(botId, result.success ? 'idle' : 'error')
      return result
    } finally {
      isCompiling.value = false
    }
  }

  function loadSource(): void {
    sourceCode.value = BotLibrary.get(botId)?.source ?? ''
    isDirty.value = false
  }

  return { sourceCode, compilationErrors, compilationWarnings, isCompiling, isDirty, updateSource, updateMetadata, save, compile, loadSource }
}
