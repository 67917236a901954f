// What the bot screens call: the library through the window's manager, with
// the store kept in step.
import { ref } from 'vue'
import { wrapBotSource } from '../compiler'
import { KILL_SWITCH_ACTIVE, type BotRunConfig } from '../host'
import { BOT_PERMISSIONS, type BotPermission } from '../sdk'
import {
  BotLibrary,
  summaryOf,
  useBotsStore,
  verifyCode,
  MAX_PACKAGE_BYTES,
  PACKAGE_EXTENSION,
  PACKAGE_TOO_LARGE,
  type BotRecord,
} from '../library'
import { botManager } from './BotManager'
import { defaultBotBody } from './defaultBody'
import { savePackage } from './exportFile'

export const DEFAULT_RUN_CONFIG: BotRunConfig = { symbol: 'EURUSD', timeframe: '1m' }
export const TAMPERED = 'Integrity check failed: the compiled bot code has been tampered with'
export const UNSIGNED = 'Compiled bot is missing integrity signature'

const random6 = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0')
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e))

export interface StartOptions {
  skipCompile?: boolean
  runConfig?: BotRunConfig | null
}

export function useBots() {
  const store = useBotsStore()
  const manager = botManager()
  const loading = ref(false)
  const error = ref<string | null>(null)

  function refreshList(): void {
    store.syncBots(BotLibrary.list().map((r) => summaryOf(r, manager.getStatus(r.id))))
  }

  function createBot(name: string, source?: string | null, permissions: readonly BotPermission[] = BOT_PERMISSIONS): BotRecord {
    const now = Date.now()
    const record = manager.create({
      id: `bot_${now}_${random6()}`,
      name,
      version: '1.0.0',
      source: source ?? defaultBotBody(name),
      permissions: [...permissions],
      createdAt: now,
      updatedAt: now,
    })
    store.addBot(summaryOf(record, 'idle'))
    return record
  }

  function deleteBot(id: string): void {
    manager.delete(id)
    store.unbindBot(id)
    store.removeBot(id)
  }

  async function startBot(id: string, options: StartOptions = {}): Promise<void> {
    if (store.isKillSwitchActive(id)) {
      error.value = KILL_SWITCH_ACTIVE
      return
    }
    loading.value = true
    error.value = null
    try {
      const record = BotLibrary.get(id)
      if (!record) throw new Error('Bot not found')
      if (record.readOnly && record.compiledCode) {
        // A compiled bot runs only with a signature that holds over its code.
        const problem = !record.signature ? UNSIGNED : !(await verifyCode(record.compiledCode, record.signature)) ? TAMPERED : ''
        if (problem) {
          error.value = problem
          store.setStatus(id, 'error')
          return
        }
        manager.prepareCompiled(id, record.compiledCode)
      } else if (!options.skipCompile) {
        store.setStatus(id, 'compiling')
        const wrapped = wrapBotSource(
          {
            id: record.id,
            name: record.name,
            version: record.version || '1.0.0',
            permissions: record.permissions ?? [...BOT_PERMISSIONS],
          },
          record.source ?? '',
        )
        const r = await manager.compile(id, wrapped)
        if (!r.success) {
          error.value = r.errors.join('\n')
          return
        }
      }
      manager.startBot(id, options.runConfig ?? store.runConfigs[id] ?? DEFAULT_RUN_CONFIG)
    } catch (e) {
      error.value = messageOf(e)
      store.setStatus(id, 'error')
    } finally {
      loading.value = false
    }
  }

  function stopBot(id: string): void {
    manager.stopBot(id)
    store.setStatus(id, 'stopped')
    store.unbindBot(id)
  }

  function clearKillSwitch(id: string): void {
    manager.clearKillSwitch(id)
    store.clearKillSwitch(id)
    store.setStatus(id, 'idle')
  }

  function restartBot(id: string): void {
    manager.restartBot(id)
  }

  const fileName = (id: string) => `${BotLibrary.get(id)?.name || id}${PACKAGE_EXTENSION}`

  async function exportBotFile(id: string): Promise<boolean> {
    return savePackage(manager.exportBot(id), fileName(id))
  }

  async function exportCompiledBotFile(id: string): Promise<boolean> {
    return savePackage(await manager.exportCompiledBot(id), fileName(id))
  }

  async function importBotFile(file: Blob | Uint8Array): Promise<BotRecord> {
    loading.value = true
    error.value = null
    try {
      // A file too large is refused before it is read at all.
      if (!(file instanceof Uint8Array) && file.size > MAX_PACKAGE_BYTES) throw new Error(PACKAGE_TOO_LARGE)
      const bytes = file instanceof Uint8Array ? file : new Uint8Array(await file.arrayBuffer())
      const record = await manager.importBot(bytes)
      store.addBot(summaryOf(record, 'idle'))
      return record
    } catch (e) {
      error.value = messageOf(e)
      throw e
    } finally {
      loading.value = false
    }
  }

  return {
    loading,
    error,
    refreshList,
    createBot,
    deleteBot,
    startBot,
    stopBot,
    clearKillSwitch,
    restartBot,
    exportBotFile,
    exportCompiledBotFile,
    importBotFile,
  }
}
