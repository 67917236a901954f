import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { log } from '@/core'
import { MAX_RECONNECT_DELAY, RealtimeSettings } from './settings'
import { createTopicRouter } from './topicRouter'
import { createLinkHealth } from './linkHealth'

import type { ConnectionQuality, ConnectionState, MessageHandler, WsClientFrame, WsServerFrame } from './frames'

export type { ConnectionQuality, ConnectionState, MessageHandler, WsClientFrame, WsServerFrame } from './frames'

export interface RealtimeConnectionOptions {
  url?: string
  autoConnect?: boolean
  onConnected?: () => void
  onDisconnected?: () => void
  onError?: (event: Event) => void
}

export interface RealtimeConnection {
  state: Readonly<Ref<ConnectionState>>
  currentUrl: Readonly<Ref<string>>
  subscriptions: ComputedRef<string[]>
  messageHandlers: Readonly<Ref<ReadonlyMap<string, ReadonlySet<MessageHandler>>>>
  latency: Readonly<Ref<number>>
  latencySamples: ComputedRef<readonly number[]>
  averageLatency: ComputedRef<number>
  connectionQuality: ComputedRef<ConnectionQuality>
  messagesPerSecond: Readonly<Ref<number>>
  reconnectCount: Readonly<Ref<number>>
  lastMessageTime: Readonly<Ref<number>>
  isConnected: ComputedRef<boolean>
  isConnecting: ComputedRef<boolean>
  connect: (url?: string) => void
  disconnect: () => void
  subscribe: (topics: string | string[], handler?: MessageHandler) => void
  unsubscribe: (topics: string | string[], handler?: MessageHandler) => void
  unsubscribeAll: () => void
  send: (frame: WsClientFrame | Record<string, unknown>) => boolean
}

const OPEN = 1
const CONNECTING = 0

/** The address as it may be logged: the query (which carries the token) is cut off. */
export function withoutQuery(url: string): string {
  const q = url.indexOf('?')
  return q < 0 ? url : url.slice(0, q)
}

export function createRealtimeConnection(options: RealtimeConnectionOptions = {}): RealtimeConnection {
  const state = ref<ConnectionState>('disconnected')
  const currentUrl = ref(options.url ?? '')
  const reconnectCount = ref(0)
  const isConnected = computed(() => state.value === 'connected')
  const isConnecting = computed(() => state.value === 'connecting' || state.value === 'reconnecting')
  const router = createTopicRouter()
  const health = createLinkHealth({
    isConnected,
    send: (frame) => send(frame),
    onPongTimeout: () => {
      log.warn('⚠️ Pong timeout, reconnecting...')
      disconnect()
      connect()
    },
  })

  let socket: WebSocket | null = null
  let attempts = 0
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null

  function stopTimers() {
    if (reconnectTimer) clearTimeout(reconnectTimer)
    reconnectTimer = null
    health.stop()
  }

  // Forgetting the socket first makes its own late events stale.
  function dropSocket() {
    const s = socket
    socket = null
    if (!s) return
    try {
      s.close()
    } catch {
      // already closing
    }
  }

  function disconnect() {
    stopTimers()
    dropSocket()
    state.value = 'disconnected'
    attempts = 0
  }

  function scheduleReconnect() {
    if (attempts >= RealtimeSettings.maxReconnectAttempts) {
      log.error('❌ Max reconnection attempts reached')
      state.value = 'disconnected'
      // The next connect starts a fresh schedule rather than giving up at once.
      attempts = 0
      return
    }
    const delay = Math.min(RealtimeSettings.reconnectInterval * 2 ** attempts, MAX_RECONNECT_DELAY)
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null
      attempts += 1
      connect()
    }, delay)
  }

  function dispatch(frame: WsServerFrame) {
    switch (frame.op) {
      case 'ack':
        return
      case 'pong':
        health.pong()
        return
      case 'push':
      case 'chart_sync':
        if (typeof frame.topic === 'string' && frame.topic !== '') router.deliver(frame as WsServerFrame & { topic: string })
        return
      default:
        log.warn('⚠️ Unknown message op:', frame.op)
    }
  }

  function attach(ws: WebSocket) {
    ws.onopen = () => {
      if (socket !== ws) return
      log.info('✅ [WS CONNECTED]:', withoutQuery(currentUrl.value))
      state.value = 'connected'
      attempts = 0
      const topics = router.topics()
      if (topics.length > 0) {
        log.info('🔄 [WS] Re-suscribiendo a topics:', topics)
        send({ op: 'sub', topics })
      }
      stopTimers()
      health.start()
      options.onConnected?.()
    }
    ws.onclose = () => {
      if (socket !== ws) return
      socket = null
      state.value = 'disconnected'
      reconnectCount.value += 1
      stopTimers()
      options.onDisconnected?.()
      scheduleReconnect()
    }
    ws.onerror = (event: Event) => {
      if (socket !== ws) return
      options.onError?.(event)
    }
    ws.onmessage = (event: MessageEvent) => {
      if (socket !== ws) return
      let frame: unknown
      try {
        frame = JSON.parse(event.data as string)
      } catch (e) {
        log.error('❌ Failed to parse WebSocket message:', e, event.data)
        return
      }
      health.frameArrived()
      if (frame === null || typeof frame !== 'object') {
        log.warn('⚠️ Unknown message op:', undefined)
        return
      }
      dispatch(frame as WsServerFrame)
    }
  }

  function connect(url?: string) {
    if (url !== undefined && url !== currentUrl.value) {
      log.info('🔄 Cambiando URL del WebSocket:', withoutQuery(currentUrl.value), '->', withoutQuery(url))
      currentUrl.value = url
      router.clear()
      disconnect()
    }
    if (!currentUrl.value) {
      log.warn('⚠️ No se puede conectar: URL no definida')
      return
    }
    if (socket && (socket.readyState === OPEN || socket.readyState === CONNECTING)) return
    // A new socket supersedes a retry that is still waiting.
    if (reconnectTimer) {
      clearTimeout(reconnectTimer)
      reconnectTimer = null
    }
    state.value = attempts > 0 ? 'reconnecting' : 'connecting'
    log.info('🔌 Conectando WebSocket a:', withoutQuery(currentUrl.value))
    try {
      const ws = new WebSocket(currentUrl.value)
      socket = ws
      attach(ws)
    } catch (e) {
      log.error('❌ WebSocket connection error:', e)
      socket = null
      state.value = 'disconnected'
      scheduleReconnect()
    }
  }

  function send(frame: WsClientFrame | Record<string, unknown>): boolean {
    if (!socket || socket.readyState !== OPEN) {
      log.warn('⚠️ Cannot send message, WebSocket not connected')
      return false
    }
    try {
      socket.send(JSON.stringify(frame))
      return true
    } catch (e) {
      log.error('❌ Failed to send message:', e)
      return false
    }
  }

  function subscribe(topics: string | string[], handler?: MessageHandler) {
    const list = router.add(topics, handler)
    if (isConnected.value) send({ op: 'sub', topics: list })
    else log.warn('⚠️ [WS] No conectado, suscripción pendiente:', list)
  }

  function unsubscribe(topics: string | string[], handler?: MessageHandler) {
    const forgotten = router.remove(topics, handler)
    if (isConnected.value && forgotten.length > 0) send({ op: 'unsub', topics: forgotten })
  }

  function unsubscribeAll() {
    const all = router.topics()
    if (isConnected.value && all.length > 0) send({ op: 'unsub', topics: all })
    router.clear()
  }

  const connection: RealtimeConnection = {
    state,
    currentUrl,
    subscriptions: router.subscriptions,
    messageHandlers: router.handlers,
    latency: health.latency,
    latencySamples: health.latencySamples,
    averageLatency: health.averageLatency,
    connectionQuality: health.connectionQuality,
    messagesPerSecond: health.messagesPerSecond,
    reconnectCount,
    lastMessageTime: health.lastMessageTime,
    isConnected,
    isConnecting,
    connect,
    disconnect,
    subscribe,
    unsubscribe,
    unsubscribeAll,
    send,
  }
  if (options.autoConnect) connect()
  return connection
}
