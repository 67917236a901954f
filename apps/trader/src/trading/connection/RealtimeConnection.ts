import { computed, customRef, ref, shallowRef, triggerRef, type ComputedRef, type Ref } from 'vue'
import { LATENCY_SAMPLES, MAX_RECONNECT_DELAY, RealtimeSettings } from './settings'

export type ConnectionState = 'disconnected' | 'connecting' | 'reconnecting' | 'connected'
export type ConnectionQuality = 'excellent' | 'good' | 'fair' | 'poor' | 'disconnected'

/** A frame as the server sends it; handlers read `topic` and `data` themselves. */
export interface WsServerFrame {
  op: string
  topic?: string
  data?: unknown
  [field: string]: unknown
}

export type WsClientFrame =
  | { op: 'sub'; topics: string[] }
  | { op: 'unsub'; topics: string[] }
  | { op: 'ping'; id: string }
  | { op: 'chart_sync'; data: { action: string; symbol: string; payload: unknown } }

export type MessageHandler = (frame: WsServerFrame) => void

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

function asList(topics: string | string[]): string[] {
  return Array.isArray(topics) ? [...topics] : [topics]
}

export function createRealtimeConnection(options: RealtimeConnectionOptions = {}): RealtimeConnection {
  const state = ref<ConnectionState>('disconnected')
  const currentUrl = ref(options.url ?? '')
  const subscriptionSet = shallowRef(new Set<string>())
  const handlerMap = shallowRef(new Map<string, Set<MessageHandler>>())
  const latency = ref(0)
  const samples = shallowRef<number[]>([])
  const messagesPerSecond = ref(0)
  const reconnectCount = ref(0)
  // Read fresh on every access, announced to observers once per rate tick:
  // a frame costs no reactive trigger.
  let lastFrameAt = Date.now()
  let announceLastFrame = () => {}
  const lastMessageTime = customRef<number>((track, trigger) => {
    announceLastFrame = trigger
    return { get: () => (track(), lastFrameAt), set: () => {} }
  })

  const isConnected = computed(() => state.value === 'connected')
  const isConnecting = computed(() => state.value === 'connecting' || state.value === 'reconnecting')
  const averageLatency = computed(() => {
    const s = samples.value
    return s.length === 0 ? 0 : Math.round(s.reduce((a, b) => a + b, 0) / s.length)
  })
  const connectionQuality = computed<ConnectionQuality>(() => {
    if (!isConnected.value) return 'disconnected'
    const a = averageLatency.value
    if (a < 100) return 'excellent'
    if (a < 200) return 'good'
    if (a < 300) return 'fair'
    return 'poor'
  })

  let socket: WebSocket | null = null
  let attempts = 0
  let lastPingTime = 0
  let framesInWindow = 0
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null
  let pingTimer: ReturnType<typeof setInterval> | null = null
  let pongTimer: ReturnType<typeof setTimeout> | null = null
  let rateTimer: ReturnType<typeof setInterval> | null = null
  // Wildcard topics with handlers, in the order they were first registered.
  let wildcards: string[] = []

  function stopTimers() {
    if (reconnectTimer) clearTimeout(reconnectTimer)
    if (pingTimer) clearInterval(pingTimer)
    if (pongTimer) clearTimeout(pongTimer)
    if (rateTimer) clearInterval(rateTimer)
    reconnectTimer = pingTimer = pongTimer = rateTimer = null
    messagesPerSecond.value = 0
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
      console.error('❌ Max reconnection attempts reached')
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

  function startHeartbeat() {
    stopTimers()
    pingTimer = setInterval(() => {
      const sentAt = Date.now()
      if (!send({ op: 'ping', id: `ping-${sentAt}` })) return
      lastPingTime = sentAt
      if (pongTimer) clearTimeout(pongTimer)
      pongTimer = setTimeout(() => {
        pongTimer = null
        console.warn('⚠️ Pong timeout, reconnecting...')
        disconnect()
        connect()
      }, RealtimeSettings.pongTimeout)
    }, RealtimeSettings.pingInterval)
  }

  function startRateCounter() {
    framesInWindow = 0
    let announced = lastFrameAt
    rateTimer = setInterval(() => {
      messagesPerSecond.value = framesInWindow
      framesInWindow = 0
      if (lastFrameAt !== announced) {
        announced = lastFrameAt
        announceLastFrame()
      }
    }, 1000)
  }

  function onPong() {
    if (lastPingTime === 0) return
    const rtt = Date.now() - lastPingTime
    latency.value = rtt
    const next = [...samples.value, rtt]
    samples.value = next.length > LATENCY_SAMPLES ? next.slice(next.length - LATENCY_SAMPLES) : next
    if (pongTimer) {
      clearTimeout(pongTimer)
      pongTimer = null
    }
  }

  function callAll(set: Set<MessageHandler>, frame: WsServerFrame, failure: string) {
    if (set.size === 1) {
      // The usual case on the hot path: one handler, no copy.
      const [only] = set
      try {
        only(frame)
      } catch (e) {
        console.error(failure, e)
      }
      return
    }
    // A copy, so a handler that unsubscribes does not disturb this round.
    for (const h of [...set]) {
      try {
        h(frame)
      } catch (e) {
        console.error(failure, e)
      }
    }
  }

  function deliver(frame: WsServerFrame & { topic: string }) {
    const handlers = handlerMap.value
    const exact = handlers.get(frame.topic)
    if (exact) callAll(exact, frame, '❌ Error in message handler:')
    for (const w of wildcards) {
      if (w === frame.topic || !frame.topic.startsWith(w.slice(0, -1))) continue
      const set = handlers.get(w)
      if (set) callAll(set, frame, '❌ Error in wildcard message handler:')
    }
  }

  function dispatch(frame: WsServerFrame) {
    switch (frame.op) {
      case 'ack':
        return
      case 'pong':
        onPong()
        return
      case 'push':
      case 'chart_sync':
        if (typeof frame.topic === 'string' && frame.topic !== '') deliver(frame as WsServerFrame & { topic: string })
        return
      default:
        console.warn('⚠️ Unknown message op:', frame.op)
    }
  }

  function attach(ws: WebSocket) {
    ws.onopen = () => {
      if (socket !== ws) return
      console.log('✅ [WS CONNECTED]:', withoutQuery(currentUrl.value))
      state.value = 'connected'
      attempts = 0
      const topics = [...subscriptionSet.value]
      if (topics.length > 0) {
        console.log('🔄 [WS] Re-suscribiendo a topics:', topics)
        send({ op: 'sub', topics })
      }
      startHeartbeat()
      startRateCounter()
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
        console.error('❌ Failed to parse WebSocket message:', e, event.data)
        return
      }
      framesInWindow += 1
      lastFrameAt = Date.now()
      if (frame === null || typeof frame !== 'object') {
        console.warn('⚠️ Unknown message op:', undefined)
        return
      }
      dispatch(frame as WsServerFrame)
    }
  }

  function connect(url?: string) {
    if (url !== undefined && url !== currentUrl.value) {
      console.log('🔄 Cambiando URL del WebSocket:', withoutQuery(currentUrl.value), '->', withoutQuery(url))
      currentUrl.value = url
      subscriptionSet.value = new Set()
      handlerMap.value = new Map()
      wildcards = []
      disconnect()
    }
    if (!currentUrl.value) {
      console.warn('⚠️ No se puede conectar: URL no definida')
      return
    }
    if (socket && (socket.readyState === OPEN || socket.readyState === CONNECTING)) return
    // A new socket supersedes a retry that is still waiting.
    if (reconnectTimer) {
      clearTimeout(reconnectTimer)
      reconnectTimer = null
    }
    state.value = attempts > 0 ? 'reconnecting' : 'connecting'
    console.log('🔌 Conectando WebSocket a:', withoutQuery(currentUrl.value))
    try {
      const ws = new WebSocket(currentUrl.value)
      socket = ws
      attach(ws)
    } catch (e) {
      console.error('❌ WebSocket connection error:', e)
      socket = null
      state.value = 'disconnected'
      scheduleReconnect()
    }
  }

  function send(frame: WsClientFrame | Record<string, unknown>): boolean {
    if (!socket || socket.readyState !== OPEN) {
      console.warn('⚠️ Cannot send message, WebSocket not connected')
      return false
    }
    try {
      socket.send(JSON.stringify(frame))
      return true
    } catch (e) {
      console.error('❌ Failed to send message:', e)
      return false
    }
  }

  function subscribe(topics: string | string[], handler?: MessageHandler) {
    const list = asList(topics)
    const subs = subscriptionSet.value
    const handlers = handlerMap.value
    for (const topic of list) {
      subs.add(topic)
      if (!handler) continue
      let set = handlers.get(topic)
      if (!set) {
        set = new Set()
        handlers.set(topic, set)
        if (topic.endsWith(':*')) wildcards.push(topic)
      }
      set.add(handler)
    }
    triggerRef(subscriptionSet)
    if (handler) triggerRef(handlerMap)
    if (isConnected.value) send({ op: 'sub', topics: list })
    else console.warn('⚠️ [WS] No conectado, suscripción pendiente:', list)
  }

  function forgetHandlers(topic: string) {
    handlerMap.value.delete(topic)
    if (topic.endsWith(':*')) wildcards = wildcards.filter((w) => w !== topic)
  }

  function unsubscribe(topics: string | string[], handler?: MessageHandler) {
    const subs = subscriptionSet.value
    const handlers = handlerMap.value
    const forgotten: string[] = []
    for (const topic of asList(topics)) {
      if (handler) {
        const set = handlers.get(topic)
        if (set) {
          set.delete(handler)
          if (set.size > 0) continue
          forgetHandlers(topic)
        }
      } else {
        forgetHandlers(topic)
      }
      if (subs.delete(topic)) forgotten.push(topic)
    }
    triggerRef(subscriptionSet)
    triggerRef(handlerMap)
    if (isConnected.value && forgotten.length > 0) send({ op: 'unsub', topics: forgotten })
  }

  function unsubscribeAll() {
    const all = [...subscriptionSet.value]
    if (isConnected.value && all.length > 0) send({ op: 'unsub', topics: all })
    subscriptionSet.value = new Set()
    handlerMap.value = new Map()
    wildcards = []
  }

  const connection: RealtimeConnection = {
    state,
    currentUrl,
    subscriptions: computed(() => [...subscriptionSet.value]),
    messageHandlers: handlerMap,
    latency,
    latencySamples: computed(() => samples.value),
    averageLatency,
    connectionQuality,
    messagesPerSecond,
    reconnectCount,
    lastMessageTime,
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
