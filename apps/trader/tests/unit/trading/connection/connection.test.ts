import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, watch } from 'vue'
import { createRealtimeConnection, type WsServerFrame } from '@/trading/connection/RealtimeConnection'
import { disposeRealtimeConnection, useRealtimeConnection } from '@/trading/connection/useRealtimeConnection'
import { FakeSocket } from '../support/fakeSocket'

const URL_A = 'ws://127.0.0.1:9/app/ws?token=secret-a'

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

// Stopped after each case: a live link keeps the page's shared clock running on the fake timers.
const made: { disconnect(): void }[] = []
const create = (...args: Parameters<typeof createRealtimeConnection>) => {
  const c = createRealtimeConnection(...args)
  made.push(c)
  return c
}

afterEach(() => {
  for (const c of made.splice(0)) c.disconnect()
  disposeRealtimeConnection()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

function connected(topics: string[] = []) {
  const c = create({ url: URL_A })
  if (topics.length) c.subscribe(topics)
  c.connect()
  FakeSocket.last.open()
  return { c, ws: FakeSocket.last }
}

const logged = (spy: 'log' | 'warn' | 'error', text: string) =>
  (console[spy] as unknown as { mock: { calls: unknown[][] } }).mock.calls.filter((call) => call[0] === text)

describe('subscriptions', () => {
  it('keeps topics given before the first open and sends them in one sub frame on open', () => {
    const c = create({ url: URL_A })
    c.subscribe('tick:EURUSD')
    c.subscribe(['tick:USDJPY', 'ohlc:EURUSD:1m'])
    expect(logged('warn', '⚠️ [WS] No conectado, suscripción pendiente:')).toHaveLength(2)
    c.connect()
    const ws = FakeSocket.last
    expect(ws.sent).toEqual([])
    ws.open()
    expect(ws.sent).toEqual([{ op: 'sub', topics: ['tick:EURUSD', 'tick:USDJPY', 'ohlc:EURUSD:1m'] }])
    expect(c.subscriptions.value).toEqual(['tick:EURUSD', 'tick:USDJPY', 'ohlc:EURUSD:1m'])
  })

  it('sends unsub only when the last handler of a topic goes, listing exactly the forgotten topics', () => {
    const { c, ws } = connected()
    const a = vi.fn()
    const b = vi.fn()
    c.subscribe('tick:EURUSD', a)
    c.subscribe('tick:EURUSD', b)
    c.subscribe('tick:EURUSD', b) // a handler is in a set at most once
    c.subscribe('tick:GBPUSD', a)
    expect(ws.sentOps('sub')).toEqual([
      { op: 'sub', topics: ['tick:EURUSD'] },
      { op: 'sub', topics: ['tick:EURUSD'] },
      { op: 'sub', topics: ['tick:EURUSD'] },
      { op: 'sub', topics: ['tick:GBPUSD'] },
    ])
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: { p: 1 } })
    expect(a).toHaveBeenCalledTimes(1)
    expect(b).toHaveBeenCalledTimes(1)

    c.unsubscribe(['tick:EURUSD', 'tick:GBPUSD'], a)
    expect(ws.sentOps('unsub')).toEqual([{ op: 'unsub', topics: ['tick:GBPUSD'] }])
    expect(c.subscriptions.value).toEqual(['tick:EURUSD'])
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: { p: 2 } })
    expect(a).toHaveBeenCalledTimes(1)
    expect(b).toHaveBeenCalledTimes(2)

    c.unsubscribe('tick:EURUSD', b)
    expect(ws.sentOps('unsub')).toEqual([
      { op: 'unsub', topics: ['tick:GBPUSD'] },
      { op: 'unsub', topics: ['tick:EURUSD'] },
    ])
    c.unsubscribe('tick:EURUSD', b) // nothing left to forget: no frame
    expect(ws.sentOps('unsub')).toHaveLength(2)
    expect(c.messageHandlers.value.size).toBe(0)
  })

  it('drops a whole topic without a handler, and everything with unsubscribeAll', () => {
    const { c, ws } = connected()
    c.subscribe('tick:A', vi.fn())
    c.subscribe('tick:A', vi.fn())
    c.subscribe(['tick:B', 'tick:C'])
    c.unsubscribe('tick:A')
    expect(ws.sentOps('unsub')).toEqual([{ op: 'unsub', topics: ['tick:A'] }])
    c.unsubscribeAll()
    expect(ws.sentOps('unsub')[1]).toEqual({ op: 'unsub', topics: ['tick:B', 'tick:C'] })
    expect(c.subscriptions.value).toEqual([])
    c.unsubscribeAll()
    expect(ws.sentOps('unsub')).toHaveLength(2)
  })
})

describe('dispatch', () => {
  it('calls exact handlers, then wildcard handlers whose prefix (with its colon) starts the topic', () => {
    const { c, ws } = connected()
    const order: string[] = []
    c.subscribe('chart:sync:*', (f) => order.push(`wild ${f.topic}`))
    c.subscribe('chart:sync:EURUSD', (f) => order.push(`exact ${f.topic}`))
    c.subscribe('tick:*', () => order.push('ticks'))
    ws.push({ op: 'push', topic: 'chart:sync:EURUSD', data: {} })
    ws.push({ op: 'chart_sync', topic: 'chart:sync:GBPUSD', data: {} })
    ws.push({ op: 'push', topic: 'chart:syncEURUSD', data: {} })
    ws.push({ op: 'push', topic: 'chart:sync', data: {} })
    expect(order).toEqual(['exact chart:sync:EURUSD', 'wild chart:sync:EURUSD', 'wild chart:sync:GBPUSD'])
  })

  it('hands the whole frame to handlers and lets one throwing handler not stop the next', () => {
    const { c, ws } = connected()
    const seen: WsServerFrame[] = []
    c.subscribe('tick:EURUSD', () => { throw new Error('bad') })
    c.subscribe('tick:EURUSD', (f) => seen.push(f))
    c.subscribe('tick:*', () => { throw new Error('bad wild') })
    c.subscribe('tick:*', (f) => seen.push(f))
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: { p: 1.1 } })
    expect(seen).toEqual([
      { op: 'push', topic: 'tick:EURUSD', data: { p: 1.1 } },
      { op: 'push', topic: 'tick:EURUSD', data: { p: 1.1 } },
    ])
    expect(logged('error', '❌ Error in message handler:')).toHaveLength(1)
    expect(logged('error', '❌ Error in wildcard message handler:')).toHaveLength(1)
  })

  it.each([
    ['an ack', { op: 'ack', topics: ['tick:X'] }, null],
    ['an unknown op', { op: 'weird' }, ['warn', '⚠️ Unknown message op:']],
    ['a push without topic', { op: 'push', data: {} }, null],
    ['text that is not JSON', '{nope', ['error', '❌ Failed to parse WebSocket message:']],
  ] as const)('handles %s without reaching handlers', (_, frame, log) => {
    const { c, ws } = connected()
    const any = vi.fn()
    c.subscribe('tick:X', any)
    ws.push(frame)
    expect(any).not.toHaveBeenCalled()
    if (log) expect(logged(log[0], log[1])).toHaveLength(1)
  })

  it('counts frames per one-second window and stamps the last message time', () => {
    const { c, ws } = connected()
    const observed = vi.fn()
    watch(c.lastMessageTime, observed, { flush: 'sync' })
    vi.advanceTimersByTime(300)
    ws.push({ op: 'ack' })
    ws.push({ op: 'ack' })
    ws.push('{broken') // not counted: dropped before counting
    expect(c.lastMessageTime.value).toBe(Date.now())
    expect(observed).not.toHaveBeenCalled() // frames alone trigger nothing
    vi.advanceTimersByTime(700)
    expect(c.messagesPerSecond.value).toBe(2)
    expect(observed).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1000)
    expect(c.messagesPerSecond.value).toBe(0)
  })
})

describe('heartbeat and latency', () => {
  it('pings every 30 s and measures the pong', () => {
    const { c, ws } = connected()
    vi.advanceTimersByTime(29_999)
    expect(ws.sentOps('ping')).toEqual([])
    vi.advanceTimersByTime(1)
    expect(ws.sentOps('ping')).toEqual([{ op: 'ping', id: `ping-${Date.now()}` }])
    vi.advanceTimersByTime(40)
    ws.push({ op: 'pong', id: 'whatever' })
    expect(c.latency.value).toBe(40)
    expect(c.averageLatency.value).toBe(40)
    vi.advanceTimersByTime(10_000) // the pong stopped the timeout
    expect(FakeSocket.instances).toHaveLength(1)
    expect(c.state.value).toBe('connected')
  })

  it('keeps the last ten samples and grades the average', () => {
    const { c, ws } = connected()
    let sincePing = 0
    const pongAfter = (ms: number) => {
      vi.advanceTimersByTime(30_000 - sincePing) // up to the next ping
      vi.advanceTimersByTime(ms)
      sincePing = ms
      ws.push({ op: 'pong' })
    }
    expect(c.connectionQuality.value).toBe('excellent') // connected, no sample yet
    pongAfter(1000)
    for (let i = 0; i < 10; i++) pongAfter(150)
    expect(c.latencySamples.value).toHaveLength(10)
    expect(c.averageLatency.value).toBe(150)
    expect(c.connectionQuality.value).toBe('good')
    const grades: Array<[number, string]> = [[99, 'excellent'], [100, 'good'], [199, 'good'], [200, 'fair'], [299, 'fair'], [300, 'poor']]
    for (const [ms, grade] of grades) {
      for (let i = 0; i < 10; i++) pongAfter(ms)
      expect([c.averageLatency.value, c.connectionQuality.value]).toEqual([ms, grade])
    }
    c.disconnect()
    expect(c.connectionQuality.value).toBe('disconnected')
  })

  it('replaces an unanswered socket after 5 s and ignores the old socket afterwards', () => {
    const { c, ws } = connected(['tick:EURUSD'])
    vi.advanceTimersByTime(30_000 + 4_999)
    expect(FakeSocket.instances).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(logged('warn', '⚠️ Pong timeout, reconnecting...')).toHaveLength(1)
    expect(ws.closedByClient).toBe(true)
    expect(FakeSocket.instances).toHaveLength(2)
    expect(c.state.value).toBe('connecting')
    const fresh = FakeSocket.last
    fresh.open()
    expect(fresh.sent).toEqual([{ op: 'sub', topics: ['tick:EURUSD'] }])

    const handler = vi.fn()
    c.subscribe('tick:EURUSD', handler)
    ws.lateClose()
    ws.push({ op: 'push', topic: 'tick:EURUSD', data: {} })
    ws.push({ op: 'pong' })
    expect(c.state.value).toBe('connected')
    expect(c.reconnectCount.value).toBe(0)
    expect(handler).not.toHaveBeenCalled()
    vi.advanceTimersByTime(20_000) // no reconnect was scheduled by the stale close
    expect(FakeSocket.instances).toHaveLength(2)
    expect(fresh.closedByClient).toBe(false)
  })
})

describe('reconnecting', () => {
  it('waits 2, 4, 8, 16 and 30 s, then gives up once', () => {
    const { c, ws } = connected()
    ws.drop()
    expect(c.state.value).toBe('disconnected')
    const waits = [2000, 4000, 8000, 16_000, 30_000]
    for (const [i, wait] of waits.entries()) {
      vi.advanceTimersByTime(wait - 1)
      expect(FakeSocket.instances).toHaveLength(i + 1)
      vi.advanceTimersByTime(1)
      expect(FakeSocket.instances).toHaveLength(i + 2)
      expect(c.state.value).toBe('reconnecting')
      FakeSocket.last.drop()
    }
    expect(c.reconnectCount.value).toBe(6)
    expect(logged('error', '❌ Max reconnection attempts reached')).toHaveLength(1)
    vi.advanceTimersByTime(10 * 60_000)
    expect(FakeSocket.instances).toHaveLength(6)
    expect(c.state.value).toBe('disconnected')
    c.connect() // a user of the connection brings it back, with a fresh schedule
    expect(FakeSocket.instances).toHaveLength(7)
    expect(c.state.value).toBe('connecting')
    FakeSocket.last.drop()
    vi.advanceTimersByTime(2000)
    expect(FakeSocket.instances).toHaveLength(8)
  })

  it('re-sends every remembered topic in one sub frame after a reconnect and starts the schedule again', () => {
    const { c, ws } = connected()
    c.subscribe('tick:EURUSD', vi.fn())
    c.subscribe(['tick:USDJPY', 'chart:sync:*'])
    ws.drop()
    vi.advanceTimersByTime(2000)
    FakeSocket.last.drop()
    vi.advanceTimersByTime(4000)
    const back = FakeSocket.last
    back.open()
    expect(back.sent).toEqual([{ op: 'sub', topics: ['tick:EURUSD', 'tick:USDJPY', 'chart:sync:*'] }])
    expect(c.state.value).toBe('connected')
    back.drop()
    vi.advanceTimersByTime(2000) // counter was reset by the open
    expect(FakeSocket.instances).toHaveLength(4)
  })

  it('schedules a retry when the socket cannot be created', () => {
    const c = create({ url: URL_A })
    FakeSocket.failNext = true
    c.connect()
    expect(c.state.value).toBe('disconnected')
    expect(logged('error', '❌ WebSocket connection error:')).toHaveLength(1)
    vi.advanceTimersByTime(2000)
    expect(FakeSocket.instances).toHaveLength(1)
    expect(c.state.value).toBe('reconnecting')
  })

  it('stays down after disconnect, however long one waits', () => {
    const onDisconnected = vi.fn()
    const c = create({ url: URL_A, onDisconnected })
    c.connect()
    const ws = FakeSocket.last
    ws.open()
    c.disconnect()
    expect(c.state.value).toBe('disconnected')
    expect(ws.closedByClient).toBe(true)
    ws.lateClose()
    vi.advanceTimersByTime(60 * 60_000)
    expect(FakeSocket.instances).toHaveLength(1)
    expect(onDisconnected).not.toHaveBeenCalled()
    expect(ws.sentOps('ping')).toEqual([])
  })
})

describe('connect and send', () => {
  it('opens once per address, and a new address forgets topics and closes the old socket', () => {
    const onConnected = vi.fn()
    const c = create({ onConnected })
    c.connect()
    expect(logged('warn', '⚠️ No se puede conectar: URL no definida')).toHaveLength(1)
    c.connect(URL_A)
    c.connect(URL_A)
    expect(FakeSocket.instances).toHaveLength(1)
    const first = FakeSocket.last
    first.open()
    expect(onConnected).toHaveBeenCalledTimes(1)
    c.subscribe('tick:EURUSD', vi.fn())
    c.connect('ws://127.0.0.1:9/app/ws?token=secret-b')
    expect(first.closedByClient).toBe(true)
    expect(c.subscriptions.value).toEqual([])
    expect(c.messageHandlers.value.size).toBe(0)
    expect(FakeSocket.last.url).toBe('ws://127.0.0.1:9/app/ws?token=secret-b')
    FakeSocket.last.open()
    expect(FakeSocket.last.sent).toEqual([])
    // The token never reaches a log line.
    const lines = JSON.stringify([...logged('log', '🔌 Conectando WebSocket a:'), ...logged('log', '🔄 Cambiando URL del WebSocket:')])
    expect(lines).toContain('ws://127.0.0.1:9/app/ws')
    expect(lines).not.toContain('secret')
  })

  it('reports a send that cannot go out', () => {
    const c = create({ url: URL_A })
    expect(c.send({ op: 'chart_sync', data: { action: 'a', symbol: 'X', payload: 1 } })).toBe(false)
    expect(logged('warn', '⚠️ Cannot send message, WebSocket not connected')).toHaveLength(1)
    c.connect()
    FakeSocket.last.open()
    expect(c.send({ op: 'chart_sync', data: { action: 'a', symbol: 'X', payload: 1 } })).toBe(true)
    FakeSocket.last.send = () => { throw new Error('full') }
    expect(c.send({ op: 'ping', id: 'x' })).toBe(false)
    expect(logged('error', '❌ Failed to send message:')).toHaveLength(1)
  })

  it('passes socket errors to onError', () => {
    const onError = vi.fn()
    const c = create({ url: URL_A, onError })
    c.connect()
    const e = new Event('error')
    FakeSocket.last.onerror?.(e)
    expect(onError).toHaveBeenCalledWith(e)
  })
})

describe('useRealtimeConnection', () => {
  it('shares one connection per window, built from the first options, and the first screen takes it down', async () => {
    let fromScreen: ReturnType<typeof useRealtimeConnection> | undefined
    const Screen = defineComponent({
      setup() {
        fromScreen = useRealtimeConnection({ url: URL_A, autoConnect: true })
        return () => h('div')
      },
    })
    const app = createApp(Screen)
    app.mount(document.createElement('div'))
    const later = useRealtimeConnection({ url: 'ws://elsewhere/app/ws', autoConnect: true })
    expect(later).toBe(fromScreen)
    expect(FakeSocket.instances.map((s) => s.url)).toEqual([URL_A])
    FakeSocket.last.open()
    expect(later.isConnected.value).toBe(true)
    app.unmount()
    await nextTick()
    expect(later.state.value).toBe('disconnected')
    expect(FakeSocket.last.closedByClient).toBe(true)
  })
})
