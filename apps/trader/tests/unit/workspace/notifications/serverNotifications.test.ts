import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { AlertsToast, useAuthStore, useBrokerStore, type TradingAccount } from '@/core'
import { toastList } from '@/kit'
import { disposeRealtimeConnection } from '@/trading/connection/useRealtimeConnection'
import { useServerNotifications } from '@/workspace/notifications'
import '@/app'
import { FakeSocket } from '../../trading/support/fakeSocket'

const Page = defineComponent({ setup() { useServerNotifications(); return () => h('div') } })

beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  setActivePinia(createPinia())
  toastList.value = []
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  disposeRealtimeConnection()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const topicsSent = (op: string) => FakeSocket.last.sentOps(op).flatMap((f) => f.topics as string[])

describe('server notifications', () => {
  it('follow the account topic and show each notice with a body as a 5 s toast', async () => {
    useBrokerStore().setBroker({ uuid: 'u1', name: 'Demo', server: 'http://127.0.0.1:5123' })
    const auth = useAuthStore()
    auth.token = 'tok'
    auth.loggedUser = { id: 7 } as TradingAccount
    const w = mount(Page, { global: { plugins: [AlertsToast] } })
    await nextTick()
    FakeSocket.last.open()
    await nextTick()
    expect(topicsSent('sub')).toContain('notification:7')

    const cases: [unknown, string | null][] = [
      [{ topic: 'notification:7', data: { title: '  EURUSD ', body: ' crossed ' } }, 'EURUSD|crossed'],
      [{ topic: 'notification:7', data: { title: '   ', body: 'no title' } }, 'Notificación|no title'],
      [{ topic: 'notification:7', data: { title: 'x', body: '  ' } }, null],
      [{ topic: 'notification:7', data: { title: 'x' } }, null],
      [{ topic: 'notification:7' }, null],
    ]
    for (const [frame, shown] of cases) {
      toastList.value = []
      FakeSocket.last.push({ op: 'push', ...(frame as object) })
      await nextTick()
      expect(toastList.value.map((t) => `${t.title}|${t.description}`)).toEqual(shown ? [shown] : [])
      if (shown) expect(toastList.value[0]!.timeout).toBe(5000)
    }

    auth.loggedUser = { id: 8 } as TradingAccount
    await nextTick()
    expect(topicsSent('unsub')).toContain('notification:7')
    expect(topicsSent('sub')).toContain('notification:8')
    w.unmount()
    expect(topicsSent('unsub')).toContain('notification:8')
  })
})
