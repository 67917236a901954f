// Narrow seams to parts of the application that land separately. Each is used
// as soon as its module exists and does nothing until then.
import { computed, ref, type Ref } from 'vue'
import { appVersion, isInHost } from '@/host'
import { version as builtVersion } from '../../package.json'

/** The application's version: the host's inside it, the build's own in a plain browser. */
export function getAppVersion(): Promise<string> {
  return isInHost() ? appVersion() : Promise.resolve(builtVersion)
}

/** What the footer's connection status reads of the window's trading connection. */
export interface ConnectionView {
  isConnected: Readonly<Ref<boolean>>
  isConnecting: Readonly<Ref<boolean>>
  connectionQuality: Readonly<Ref<string>>
  latency: Readonly<Ref<number>>
  averageLatency: Readonly<Ref<number>>
  messagesPerSecond: Readonly<Ref<number>>
  reconnectCount: Readonly<Ref<number>>
  lastMessageTime: Readonly<Ref<number>>
}

/** A push frame of the trading connection. */
export interface PushFrame { topic?: string; data?: unknown }

/** Topic subscriptions of the window's trading connection. */
export interface TopicConnection {
  isConnected: Readonly<Ref<boolean>>
  subscribe: (topic: string, handler: (frame: PushFrame) => void) => void
  unsubscribe: (topic: string, handler: (frame: PushFrame) => void) => void
}

interface TradingSurface {
  useBrokerWebSocket?: () => ConnectionView & Partial<TopicConnection>
  useSpreadsStore?: () => { loadSpreads: () => Promise<unknown> }
}

const tradingModules = import.meta.glob<TradingSurface>('../trading/index.ts', { eager: true })
const trading: TradingSurface = Object.values(tradingModules)[0] ?? {}

/** The window's connection to the selected broker; creating it starts the connecting watch. */
export function useConnectionStatus(): ConnectionView {
  if (trading.useBrokerWebSocket) return trading.useBrokerWebSocket()
  const off = ref(false)
  const zero = ref(0)
  return {
    isConnected: off, isConnecting: off, connectionQuality: computed(() => 'disconnected'),
    latency: zero, averageLatency: zero, messagesPerSecond: zero, reconnectCount: zero, lastMessageTime: zero,
  }
}

/** The window's trading connection for topic pushes; null while the trading desk is absent. */
export function realtimeTopics(): TopicConnection | null {
  const ws = trading.useBrokerWebSocket?.()
  if (!ws?.subscribe || !ws.unsubscribe) return null
  return { isConnected: ws.isConnected, subscribe: ws.subscribe, unsubscribe: ws.unsubscribe }
}

/** Loads the signed-in account's spreads. */
export async function loadAccountSpreads(): Promise<void> {
  if (trading.useSpreadsStore) await trading.useSpreadsStore().loadSpreads()
}

/** The bots of the bot library, for the rail's bots flyout (empty until bots land). */
export interface BotsView {
  bots: Readonly<Ref<Array<{ id: string; name: string }>>>
  runningCount: Readonly<Ref<number>>
  getBotStatus: (id: string) => string
  refreshList: () => Promise<unknown> | void
}

export function useBotsView(): BotsView {
  return { bots: ref([]), runningCount: ref(0), getBotStatus: () => 'idle', refreshList: () => undefined }
}
