import { vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { setApiClient, useAuthStore, useBrokerStore, type HttpRequest } from '@/core'
import { disposeRealtimeConnection } from '@/trading/connection/useRealtimeConnection'
import { FakeSocket } from './fakeSocket'

export type Route = (req: HttpRequest) => unknown

/**
 * A fresh signed-in window: fake timers, a fake socket for the connection and
 * a REST peer answering from `answer` (its bodies are the server's envelopes).
 */
export function freshMarketWindow(answer: Route = () => ({ data: [] })) {
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  setActivePinia(createPinia())
  const requests: HttpRequest[] = []
  setApiClient({
    async request<T>(req: HttpRequest) {
      requests.push(req)
      const body = answer(req)
      if (body instanceof Error) throw body
      return body as T
    },
  })
  useBrokerStore().setBroker({ uuid: 'u', name: 'Demo', server: 'http://127.0.0.1:5123' })
  useAuthStore().token = 'tok'
  return { requests }
}

export function closeMarketWindow() {
  disposeRealtimeConnection()
  setApiClient(null)
  vi.unstubAllGlobals()
  vi.useRealTimers()
}

/** Opens the socket the connection made and lets watchers run. */
export async function openSocket(): Promise<FakeSocket> {
  await nextTick()
  const ws = FakeSocket.last
  ws.open()
  await nextTick()
  return ws
}

export const tick = (ws: FakeSocket, code: string, data: Record<string, unknown>) =>
  ws.push({ op: 'push', topic: `tick:${code}`, data })
