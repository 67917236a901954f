// Forwards a bot's chart commands to the chart the bot is bound to. Each trade
// workspace installs one for its lifetime and relays to its own charts only, so
// a chart gets each command once however many workspaces are open.
import { getCurrentScope, onScopeDispose } from 'vue'
import { bus } from '@/core'
import { BOT_EVENT, botEventBus, type BotEvent } from '../host'
import { useBotsStore } from '../library'

export const BOT_CHART_COMMAND_EVENT = 'chart:bot-command'

export interface BotChartCommand {
  chartId: number
  botId: string
  action: string
  params: Record<string, unknown>
}

export function useBotChartRelay(owns: (chartId: number) => boolean = () => true): () => void {
  const store = useBotsStore()
  const handler = (e: BotEvent) => {
    if (e.type !== 'BOT_CHART_COMMAND') return
    const chartId = store.getChartForBot(e.botId)
    if (chartId === undefined || !owns(chartId)) return
    const command: BotChartCommand = { chartId, botId: e.botId, action: e.action, params: e.params }
    bus.emit(BOT_CHART_COMMAND_EVENT, command)
  }
  botEventBus.on(BOT_EVENT, handler)
  const remove = () => botEventBus.off(BOT_EVENT, handler)
  if (getCurrentScope()) onScopeDispose(remove)
  return remove
}
