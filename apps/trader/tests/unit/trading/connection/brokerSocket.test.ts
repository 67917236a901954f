import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { useAuthStore, useBrokerStore, type BrokerInfo } from '@/core'
import { brokerWsUrl, useBrokerWebSocket } from '@/trading/connection'
import { disposeRealtimeConnection } from '@/trading/connection/useRealtimeConnection'
import { FakeSocket } from '../support/fakeSocket'

beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  disposeRealtimeConnection()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

describe('brokerWsUrl', () => {
  it.each([
    ['localhost:8080', 'ws://localhost:8080/app/ws'],
    ['http://127.0.0.1:5123', 'ws://127.0.0.1:5123/app/ws'],
    ['ws://127.0.0.1:5123', 'ws://127.0.0.1:5123/app/ws'],
    ['https://trade.example.com', 'wss://trade.example.com/app/ws'],
    ['wss://trade.example.com', 'wss://trade.example.com/app/ws'],
    ['trade.example.com', 'wss://trade.example.com/app/ws'],
    ['trade.example.com:8443/app', 'wss://trade.example.com:8443/app/ws'],
    ['HTTPS://trade.example.com/', 'wss://trade.example.com/app/ws'],
  ])('follows the REST base of %s', (server, url) => {
    expect(brokerWsUrl(server)).toBe(url)
  })

  it('percent-encodes the token and logs the address without it', () => {
    const log = vi.spyOn(console, 'log')
    expect(brokerWsUrl('trade.example.com', 'a b&c=d/+')).toBe('wss://trade.example.com/app/ws?token=a%20b%26c%3Dd%2F%2B')
    expect(log).toHaveBeenCalledWith('🔌 WebSocket URL construida:', 'wss://trade.example.com/app/ws')
    expect(JSON.stringify(log.mock.calls)).not.toContain('a b')
  })
})

const DEMO: BrokerInfo = { uuid: 'u1', name: 'Demo', server: 'http://127.0.0.1:5123' }

describe('useBrokerWebSocket', () => {
  it('follows the selected broker and the token: sign-in connects, sign-out disconnects, a new token reconnects', async () => {
    const broker = useBrokerStore()
    const auth = useAuthStore()
    const ws = useBrokerWebSocket()
    expect(FakeSocket.instances).toHaveLength(0)
    expect(ws.websocketUrl.value).toBe('')

    broker.setBroker(DEMO)
    auth.token = 'tok-1'
    await nextTick()
    expect(FakeSocket.instances.map((s) => s.url)).toEqual(['ws://127.0.0.1:5123/app/ws?token=tok-1'])
    expect(ws.websocketUrl.value).toBe('ws://127.0.0.1:5123/app/ws?token=tok-1')
    FakeSocket.last.open()
    ws.subscribe('tick:EURUSD', vi.fn())

    auth.token = ''
    await nextTick()
    expect(ws.state.value).toBe('disconnected')
    expect(FakeSocket.last.closedByClient).toBe(true)

    auth.token = 'tok-2'
    await nextTick()
    expect(FakeSocket.last.url).toBe('ws://127.0.0.1:5123/app/ws?token=tok-2')
    expect(ws.subscriptions.value).toEqual([]) // a new address: every user subscribes again
  })

  it('stops a pending retry when the token goes away', async () => {
    const auth = useAuthStore()
    useBrokerStore().setBroker(DEMO)
    auth.token = 'tok-1'
    const ws = useBrokerWebSocket()
    FakeSocket.last.open()
    FakeSocket.last.drop()
    auth.token = ''
    await nextTick()
    vi.advanceTimersByTime(60_000)
    expect(FakeSocket.instances).toHaveLength(1)
    expect(ws.state.value).toBe('disconnected')
  })

  it('is one connection with one watch however many readers ask for it', async () => {
    const first = useBrokerWebSocket()
    expect(useBrokerWebSocket()).toBe(first)
    useBrokerWebSocket()
    const log = vi.mocked(console.log)
    log.mockClear()
    useBrokerStore().setBroker(DEMO)
    useAuthStore().token = 'tok-1'
    await nextTick()
    expect(log.mock.calls.filter(([text]) => String(text).includes('Watch triggered'))).toHaveLength(1)
    expect(FakeSocket.instances).toHaveLength(1)
  })

  it('connects by hand only with a broker and a token', () => {
    const ws = useBrokerWebSocket()
    ws.connectToBroker()
    expect(console.warn).toHaveBeenCalledWith('⚠️ No se puede conectar: falta broker o token')
    useBrokerStore().setBroker(DEMO)
    useAuthStore().token = 'tok-1'
    ws.connectToBroker()
    expect(FakeSocket.instances.map((s) => s.url)).toEqual(['ws://127.0.0.1:5123/app/ws?token=tok-1'])
    ws.disconnectFromBroker()
    expect(ws.state.value).toBe('disconnected')
  })
})
