import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { bus, setShownCharts, useAuthStore, useBrokerStore, type SavedAccount } from '@/core'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { switchToSavedAccount } from '@/workspace'
import { groupAccounts, isConnectedAccount, removeSavedAccount, useLeftRailMenu } from '@/workspace/rail/useLeftRailMenu'
import '@/app'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'

const okLogin = (token: string, number: number): Answer => ({ body: { data: { account: { id: number, number }, token } } })

let peerA: Awaited<ReturnType<typeof startPeer>>
let peerB: Awaited<ReturnType<typeof startPeer>>
let answerB: (req: Seen) => Answer

beforeAll(async () => {
  peerA = await startPeer(() => okLogin('tok-A', 100))
  peerB = await startPeer((req) => answerB(req))
})
afterAll(async () => {
  await peerA.close()
  await peerB.close()
})

function account(uuid: string, server: string, login: string, extra: Partial<SavedAccount> = {}): SavedAccount {
  return { uuid, name: `Broker ${uuid}`, server, login, password: 'pw', token: '', first_name: 'Ana', last_name: 'Ruiz', ...extra }
}

beforeEach(async () => {
  localStorage.clear()
  peerA.seen.length = 0
  peerB.seen.length = 0
  vi.spyOn(console, 'log').mockImplementation(() => {})
  const pinia = createPinia()
  createApp({}).use(pinia)
  setActivePinia(pinia)
  setApiClient(createBrokerHttpClient({
    getBrokerServer: () => useBrokerStore().selectedBroker?.server,
    getAuthToken: () => useAuthStore().token,
  }))
  useBrokerStore().setBroker(account('a', peerA.origin, '100'))
  await useAuthStore().login({ login: '100', password: 'pw' })
})

describe('switching to a saved account', () => {
  it('restores the previous broker and session when the login fails, and sends no token to the other server', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    answerB = () => ({ status: 401, body: { message: 'Invalid credentials' } })
    const ok = await switchToSavedAccount(account('b', peerB.origin, '200'))
    expect(ok).toBe(false)
    expect(useBrokerStore().selectedBroker?.uuid).toBe('a')
    expect(useAuthStore().token).toBe('tok-A')
    expect(peerB.seen.map((r) => r.url)).toEqual(['/app/auth/login'])
    expect(peerB.seen[0]!.headers.authorization).toBeUndefined()
    expect(peerB.seen[0]!.body).toMatchObject({ login: '200', password: 'pw' })
  })

  it('signs in to the other broker and tells the bus before and after', async () => {
    answerB = () => okLogin('tok-B', 200)
    const events: string[] = []
    const onSwitch = (p: { login?: string }) => events.push(`switch ${p.login}`)
    const onSwitched = (p: { login?: string }) => events.push(`switched ${p.login}`)
    bus.on('account:switch', onSwitch)
    bus.on('account:switched', onSwitched)
    expect(await switchToSavedAccount(account('b', peerB.origin, '200'))).toBe(true)
    bus.off('account:switch', onSwitch)
    bus.off('account:switched', onSwitched)
    expect(events).toEqual(['switch 200', 'switched 200'])
    expect(useBrokerStore().selectedBroker?.uuid).toBe('b')
    expect(useAuthStore().token).toBe('tok-B')
    expect(peerB.seen[0]!.headers.authorization).toBeUndefined()
  })
})

describe('the accounts flyout', () => {
  it('groups saved accounts by broker in order of first appearance', () => {
    const list = [account('x', 's1', '1'), account('y', 's2', '2', { last_name: '' }), account('x', 's1', '3')]
    const groups = groupAccounts(list, (a) => a.login === '3')
    expect(groups.map((g) => [g.key, g.label, g.children!.map((c) => [c.key, c.label, c.data!.isConnected])])).toEqual([
      ['broker-x', 'Broker x', [['account-x-1', '1: Ana Ruiz', false], ['account-x-3', '3: Ana Ruiz', true]]],
      ['broker-y', 'Broker y', [['account-y-2', '2: Ana', false]]],
    ])
  })

  it.each([
    ['u', 10001, 't', true],
    ['u', '10001', 't', true],
    ['v', 10001, 't', false],
    ['u', 10002, 't', false],
    ['u', 10001, 'other', false],
  ])('selected %s, user %s, token %s: connected %s', (uuid, number, token, want) => {
    expect(isConnectedAccount({ uuid: 'u', login: '10001', token: 't' }, uuid, number, token)).toBe(want)
  })
})

describe('removing a saved account', () => {
  it.each([
    [false, ['a/100', 'x/1', 'x/2']],
    [true, ['a/100', 'x/2']],
  ])('answered %s leaves %j', async (answer, want) => {
    const brokers = useBrokerStore()
    brokers.addOrUpdateActiveBroker(account('x', 's', '1'), '1', 'pw', 't1')
    brokers.addOrUpdateActiveBroker(account('x', 's', '2'), '2', 'pw', 't2')
    const asked = vi.fn(() => answer)
    Object.defineProperty(window, 'confirm', { value: asked, configurable: true, writable: true })
    try {
      expect(await removeSavedAccount({ uuid: 'x', login: '1', name: 'Broker x' })).toBe(answer)
    } finally {
      delete (window as unknown as Record<string, unknown>).confirm
    }
    expect(asked).toHaveBeenCalledWith('¿Eliminar la cuenta "Broker x - 1"?')
    expect(brokers.activeBrokers.map((a) => `${a.uuid}/${a.login}`)).toEqual(want)
  })
})

describe('the bots flyout', () => {
  it('picks a bot for a chart a trade workspace shows, not a remembered one it no longer does', async () => {
    localStorage.setItem('vavediv:bots', JSON.stringify([{ id: 'b1', name: 'One', version: '1.0.0', source: '', permissions: ['trade'], createdAt: 1, updatedAt: 1 }]))
    let menu!: ReturnType<typeof useLeftRailMenu>
    const wrapper = mount(defineComponent({ setup: () => ((menu = useLeftRailMenu()), () => null) }))
    const workspace = Symbol('workspace')
    const seen: unknown[] = []
    const onSelect = (p: unknown) => seen.push(p)
    bus.on('bot:select-for-chart', onSelect)
    try {
      await menu.initializeDynamicData()
      const bot = menu.dynamicMenuItems.value.find((i) => i.key === 'bots')!.children!.find((c) => c.key === 'bot-b1')!
      // Chart 2 was selected in a workspace rebuilt since: it now shows 100 and 101.
      bus.emit('chart:selected', { chartId: 2 })
      setShownCharts(workspace, [100, 101])
      bot.onSelect!(bot)
      bus.emit('chart:selected', { chartId: 101 })
      bot.onSelect!(bot)
      expect(seen).toEqual([{ botId: 'b1', chartId: 100 }, { botId: 'b1', chartId: 101 }])
    } finally {
      setShownCharts(workspace, [])
      bus.off('bot:select-for-chart', onSelect)
      wrapper.unmount()
    }
  })
})
