// The window's one recorder of bot events: every event lands in the store
// once, whatever bot screens are open.
import { BOT_EVENT, botEventBus, type BotEvent } from '../host'
import { useBotsStore, type BotLogEntry } from '../library'

type Store = ReturnType<typeof useBotsStore>

export function recordBotEvent(store: Store, e: BotEvent): void {
  if (!e || typeof e.botId !== 'string' || e.botId === '') return
  const id = e.botId
  const at = 'timestamp' in e && typeof e.timestamp === 'number' ? e.timestamp : Date.now()
  const log = (level: BotLogEntry['level'], message: string, timestamp = at) => store.appendLog(id, { timestamp, level, message })
  switch (e.type) {
    case 'BOT_LOG':
      return log(e.level, e.message)
    case 'BOT_ERROR':
      log('error', e.error)
      return store.setStatus(id, 'error')
    case 'BOT_STARTED':
      store.setStatus(id, 'running')
      return log('info', '[System] Bot worker started', Date.now())
    case 'BOT_STOPPED':
      return store.setStatus(id, 'stopped')
    case 'BOT_COMPILING':
      return store.setStatus(id, 'compiling')
    case 'BOT_COMPILED':
      if (e.success) return store.setStatus(id, 'idle')
      store.setStatus(id, 'error')
      for (const err of e.errors ?? []) log('error', `[Compile] ${err}`, Date.now())
      return
    case 'BOT_TIMEOUT':
      return log('error', `[Safety] Hook "${e.hook}" timed out after ${e.timeoutMs}ms`)
    case 'BOT_KILLED':
      store.setStatus(id, 'killed')
      return log('error', `[Safety] Bot killed: ${e.reason}`)
    case 'BOT_RESTART_SCHEDULED':
      return log('warn', `[Safety] Restart #${e.attemptNumber} scheduled in ${e.delayMs}ms`)
    case 'BOT_RESTARTED':
      return log('info', `[Safety] Bot restarted (attempt #${e.attemptNumber})`)
    case 'BOT_RATE_LIMITED':
      return log('warn', `[Safety] Rate limited: ${e.category} (${e.droppedCount} dropped)`)
    case 'BOT_KILL_SWITCH_ACTIVATED':
      store.activateKillSwitch(id, e.reason)
      return log('error', `[Safety] Kill switch activated: ${e.reason}`)
    case 'BOT_KILL_SWITCH_CLEARED':
      store.clearKillSwitch(id)
      return log('info', '[Safety] Kill switch cleared')
    case 'BOT_DROPPED_EVENTS':
      return log('warn', `[Safety] Dropped ${e.count} queued "${e.hook}" events`)
    case 'BOT_TRADE_GUARD':
      return log('warn', `[Safety] Trade guard: ${e.rule} — ${e.detail}`)
    case 'BOT_WEBREQUEST_BLOCKED':
      return log('warn', `[Security] WebRequest blocked: ${e.url}`)
    case 'BOT_CHART_COMMAND':
      return
  }
}

let installed: (() => void) | null = null

/** Installs the recorder once per window; later calls do nothing. Returns its remover. */
export function useBotEvents(): () => void {
  if (!installed) {
    const store = useBotsStore()
    const handler = (e: BotEvent) => recordBotEvent(store, e)
    botEventBus.on(BOT_EVENT, handler)
    installed = () => {
      botEventBus.off(BOT_EVENT, handler)
      installed = null
    }
  }
  return installed
}
