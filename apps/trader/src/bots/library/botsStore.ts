// The reactive view of the bots that every bot screen reads. It is kept in
// local storage except the run statuses, which start idle in every session.
// Logs change often: the store is written a moment after the last change, not
// on every line, and at once when the page goes away.
import { defineStore } from 'pinia'
import { log } from '@/core'
import { computed, ref } from 'vue'
import type { BotStatus, BotRunConfig } from '../host'
import type { BotLogEntry, BotSummary } from './botRecord'

export const BOTS_STORE_KEY = 'bots'
const WRITE_DELAY_MS = 1000
const LOG_CAP = 1000
const LOG_KEEP = 500

export interface KillSwitchMark {
  active: boolean
  reason: string
  activatedAt: number
}

interface Persisted {
  bots: BotSummary[]
  currentBotId: string | null
  logs: Record<string, BotLogEntry[]>
  killSwitches: Record<string, KillSwitchMark>
  runConfigs: Record<string, BotRunConfig>
  chartBotBindings: Record<string, string>
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)

function readPersisted(): Partial<Persisted> {
  try {
    const p = JSON.parse(localStorage.getItem(BOTS_STORE_KEY) ?? 'null') as unknown
    return isRecord(p) ? (p as Partial<Persisted>) : {}
  } catch {
    return {}
  }
}

export const useBotsStore = defineStore('bots', () => {
  const saved = readPersisted()
  const bots = ref<BotSummary[]>(
    Array.isArray(saved.bots) ? saved.bots.filter((b) => isRecord(b) && typeof b.id === 'string').map((b) => ({ ...b, status: 'idle' as const })) : [],
  )
  const currentBotId = ref<string | null>(typeof saved.currentBotId === 'string' ? saved.currentBotId : null)
  const logs = ref<Record<string, BotLogEntry[]>>(isRecord(saved.logs) ? saved.logs : {})
  const statuses = ref<Record<string, BotStatus>>({})
  const killSwitches = ref<Record<string, KillSwitchMark>>(isRecord(saved.killSwitches) ? saved.killSwitches : {})
  const runConfigs = ref<Record<string, BotRunConfig>>(isRecord(saved.runConfigs) ? saved.runConfigs : {})
  const chartBotBindings = ref<Record<string, string>>(isRecord(saved.chartBotBindings) ? saved.chartBotBindings : {})

  // ---------------------------------------------------------------- persistence

  let writeTimer: ReturnType<typeof setTimeout> | null = null
  function flush(): void {
    if (writeTimer !== null) clearTimeout(writeTimer)
    writeTimer = null
    const state: Persisted = {
      bots: bots.value,
      currentBotId: currentBotId.value,
      logs: logs.value,
      killSwitches: killSwitches.value,
      runConfigs: runConfigs.value,
      chartBotBindings: chartBotBindings.value,
    }
    try {
      localStorage.setItem(BOTS_STORE_KEY, JSON.stringify(state))
    } catch (e) {
      log.error('[bots] Could not save the bots store:', e)
    }
  }
  function changed(): void {
    if (writeTimer === null) writeTimer = setTimeout(flush, WRITE_DELAY_MS)
  }
  if (typeof window !== 'undefined') window.addEventListener('pagehide', () => writeTimer !== null && flush())

  // ---------------------------------------------------------------- getters

  const currentBot = computed(() => bots.value.find((b) => b.id === currentBotId.value))
  const runningCount = computed(() => Object.values(statuses.value).filter((s) => s === 'running').length)
  const getBotById = (id: string) => bots.value.find((b) => b.id === id)
  const getBotLogs = (id: string) => logs.value[id] ?? []
  const getBotStatus = (id: string): BotStatus => statuses.value[id] ?? 'idle'
  const isKillSwitchActive = (id: string) => killSwitches.value[id]?.active === true
  const getBotForChart = (chartId: number) => {
    const botId = chartBotBindings.value[String(chartId)]
    return botId === undefined ? undefined : getBotById(botId)
  }
  const getChartForBot = (botId: string): number | undefined => {
    const entry = Object.entries(chartBotBindings.value).find(([, b]) => b === botId)
    return entry ? Number(entry[0]) : undefined
  }

  // ---------------------------------------------------------------- actions

  function addBot(summary: BotSummary): void {
    const i = bots.value.findIndex((b) => b.id === summary.id)
    if (i >= 0) bots.value[i] = summary
    else bots.value.push(summary)
    changed()
  }

  function removeBot(id: string): void {
    bots.value = bots.value.filter((b) => b.id !== id)
    delete logs.value[id]
    delete statuses.value[id]
    delete killSwitches.value[id]
    if (currentBotId.value === id) currentBotId.value = null
    changed()
  }

  function setCurrentBot(id: string | null): void {
    currentBotId.value = id
    changed()
  }

  function setStatus(id: string, status: BotStatus): void {
    statuses.value[id] = status
    const b = getBotById(id)
    if (b) b.status = status
    changed()
  }

  function appendLog(id: string, entry: BotLogEntry): void {
    const list = (logs.value[id] ??= [])
    list.push(entry)
    if (list.length > LOG_CAP) list.splice(0, list.length - LOG_KEEP)
    changed()
  }

  function clearLogs(id: string): void {
    logs.value[id] = []
    changed()
  }

  function syncBots(list: BotSummary[]): void {
    bots.value = list
    changed()
  }

  function activateKillSwitch(id: string, reason: string): void {
    killSwitches.value[id] = { active: true, reason, activatedAt: Date.now() }
    changed()
  }

  function clearKillSwitch(id: string): void {
    delete killSwitches.value[id]
    changed()
  }

  function setRunConfig(id: string, config: BotRunConfig): void {
    runConfigs.value[id] = { symbol: config.symbol, timeframe: config.timeframe }
    changed()
  }

  function bindBotToChart(botId: string, chartId: number): void {
    chartBotBindings.value[String(chartId)] = botId
    changed()
  }

  function unbindBotFromChart(chartId: number): void {
    delete chartBotBindings.value[String(chartId)]
    changed()
  }

  function unbindBot(botId: string): void {
    for (const [chart, b] of Object.entries(chartBotBindings.value)) if (b === botId) delete chartBotBindings.value[chart]
    changed()
  }

  return {
    bots,
    currentBotId,
    logs,
    statuses,
    killSwitches,
    runConfigs,
    chartBotBindings,
    currentBot,
    runningCount,
    getBotById,
    getBotLogs,
    getBotStatus,
    isKillSwitchActive,
    getBotForChart,
    getChartForBot,
    addBot,
    removeBot,
    setCurrentBot,
    setStatus,
    appendLog,
    clearLogs,
    syncBots,
    activateKillSwitch,
    clearKillSwitch,
    setRunConfig,
    bindBotToChart,
    unbindBotFromChart,
    unbindBot,
    flush,
  }
})
