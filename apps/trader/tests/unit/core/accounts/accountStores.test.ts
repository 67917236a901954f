import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { useBrokerStore } from '@/core/stores/broker'
import { useAccountStore } from '@/core/stores/account'
import { useBalanceStore } from '@/core/stores/balance'
import { useTradingGroups } from '@/core/composables/useTradingGroups'
import { useAccountReset } from '@/core/composables/useAccountReset'
import { bus } from '@/core/bus'
import { startPeer, type Answer, type Seen } from '../support/httpPeer'

let peer: Awaited<ReturnType<typeof startPeer>>
let answer: (req: Seen) => Answer

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())
beforeEach(() => {
  setActivePinia(createPinia())
  setApiClient(createBrokerHttpClient({ getBrokerServer: () => useBrokerStore().selectedBroker?.server, getAuthToken: () => 't' }))
  useBrokerStore().setBroker({ uuid: 'b', name: 'B', server: peer.origin })
  peer.seen.length = 0
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const group = (id: number, name: string, count: number, children: unknown[] = []) => ({
  id, name, sort_order: id, parent_id: null, children, children_count: count,
})

describe('getTreeTradingGroups', () => {
  it('labels a group with children by its count and sums the counts at every depth', async () => {
    answer = () => ({
      body: { data: [group(1, 'Retail', 3, [group(2, 'EU', 1, [group(4, 'ES', 0)]), group(3, 'LatAm', 0)]), group(9, 'Pro', 0)] },
    })
    const selected = vi.fn()
    const { getTreeTradingGroups, treeTradingGroups } = useTradingGroups()
    const { items, totalCount } = await getTreeTradingGroups((item) => [{ label: `edit ${item.key}` }], selected)
    expect(totalCount).toBe(4)
    expect(treeTradingGroups.value).toHaveLength(2)
    const [retail, pro] = items
    expect(retail).toMatchObject({
      key: 'group-1', label: 'Retail (3)', count: 3, editable: false,
      data: { id: 1, name: 'Retail', sortOrder: 1, parentId: null, type: 'trading_group' },
      contextMenuActions: [{ label: 'edit group-1' }],
    })
    expect(retail!.children!.map((c) => c.label)).toEqual(['EU (1)', 'LatAm'])
    expect(retail!.children![0]!.children![0]!.key).toBe('group-4')
    expect(pro!.children).toBeUndefined()
    expect(pro!.onSelect).toBeUndefined()
    retail!.onSelect!()
    expect(selected).toHaveBeenCalledWith('tradingGroup', retail!.data)
  })

  it('passes a failure on with its text and logs it', async () => {
    answer = () => ({ status: 500, body: { message: 'tree down' } })
    const { getTreeTradingGroups, isLoading } = useTradingGroups()
    await expect(getTreeTradingGroups(() => [], () => {})).rejects.toThrow('tree down')
    expect(console.error).toHaveBeenCalledWith('Error al obtener los grupos:', expect.anything())
    expect(isLoading.value).toBe(false)
  })
})

describe('account store', () => {
  it('lists, updates in place or appends, and deletes accounts', async () => {
    answer = (req) => {
      if (req.method === 'GET') return { body: { data: { items: [{ id: 1, number: 10001 }], meta: { total: 1, page: 1, per_page: 10, last_page: 1 } } } }
      if (req.method === 'PUT') return { body: { data: req.body } }
      return { body: { data: null } }
    }
    const store = useAccountStore()
    await store.getAccounts({ page: 1 })
    expect(store.accounts).toEqual([{ id: 1, number: 10001 }])
    expect(store.meta.total).toBe(1)
    await store.updateAccount({ id: 1, number: 10001, first_name: 'Ana' })
    await store.updateAccount({ id: 2, number: 10002 })
    expect(store.accounts.map((a) => [a.id, a.first_name])).toEqual([[1, 'Ana'], [2, undefined]])
    expect(peer.seen.filter((r) => r.method === 'PUT').map((r) => r.url.split('?')[0])).toEqual(['/app/accounts/1', '/app/accounts/2'])
    await store.deleteAccount(1)
    expect(store.accounts.map((a) => a.id)).toEqual([2])
    expect(store.isLoading).toBe(false)
  })

  it('keeps the status answer and passes a failure on', async () => {
    answer = () => ({ body: { data: { balance: 1000, equity: 1050, margin: 200 } } })
    const store = useAccountStore()
    await expect(store.fetchAccountStatus()).resolves.toEqual({ balance: 1000, equity: 1050, margin: 200 })
    expect(store.accountStatus).toEqual({ balance: 1000, equity: 1050, margin: 200 })
    answer = () => ({ status: 401, body: { message: 'Unauthenticated' } })
    await expect(store.fetchAccountStatus()).rejects.toThrow()
  })
})

describe('balance store and the account switch', () => {
  it('reloads the movements after a deposit and is cleared by "account:switch"', async () => {
    answer = (req) =>
      req.method === 'POST'
        ? { body: { data: { ok: true } } }
        : { body: { data: { items: [{ id: 1, amount: 50 }], meta: { total: 1, page: 1, per_page: 10, last_page: 1 } } } }
    const balance = useBalanceStore()
    await balance.deposit(3, { amount: 50 })
    expect(peer.seen.map((r) => `${r.method} ${r.url.split('?')[0]}`)).toEqual(['POST /app/accounts/3/deposit', 'GET /app/accounts/3/transactions'])
    expect(balance.movements).toHaveLength(1)
    balance.balanceAccount = 50

    useAccountReset().initializeAccountSwitchListener()
    useAccountReset().initializeAccountSwitchListener()
    bus.emit('account:switch', { login: '10002' })
    expect(balance.movements).toEqual([])
    expect(balance.meta).toEqual({ total: 0, page: 1, per_page: 10, last_page: 1 })
    expect(balance.balanceAccount).toBe(0)
    expect(vi.mocked(console.log).mock.calls.filter((c) => c[0] === '💰 Resetting balance store...')).toHaveLength(1)
  })
})
