import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { toastList } from '@/kit'
import { bus, useAuthStore } from '@/core'
import { AlertsToast } from '@/core/services/toasts'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { positionRow, usePositionActions, type PositionRecord } from '@/trading/positions'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'

let peer: Awaited<ReturnType<typeof startPeer>>
let answer: (req: Seen) => Answer
beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())

const pos = (id: number, extra: Partial<PositionRecord> = {}): PositionRecord => ({
  id, symbol_code: 'EURUSD', side: 0, qty: '0.10', avg_price: '1.10005', mark_price: '1.10105', ...extra,
})
const path = (s: Seen) => `${s.method} ${new URL(s.url, 'http://x').pathname}`
const toasts = () => toastList.value.map((t) => [t.variant, t.title, t.description ?? null])

function recorder() {
  const calls: { loaded: PositionRecord[][]; metrics: unknown[]; resets: number } = { loaded: [], metrics: [], resets: 0 }
  const deps = {
    loadInitialPositions: (list: PositionRecord[]) => void calls.loaded.push(list),
    resetAccountData: () => void calls.resets++,
    setInitialMetrics: (s: unknown) => void calls.metrics.push(s),
    fetchAccountStatus: async () => ({ balance: 1000, equity: 1050, margin: 200 }),
    symbolIdOf: (code: string) => (code === 'EURUSD' ? 2 : undefined),
  }
  return { calls, deps }
}

let events: [string, unknown][]
const names = ['position:sl-tp-updated', 'position:closed', 'position:show-on-chart'] as const
const onEvent = (name: string) => (payload: unknown) => events.push([name, payload])
const handlers = names.map((n) => [n, onEvent(n)] as const)

beforeEach(() => {
  peer.seen.length = 0
  answer = () => ({ body: { data: {} } })
  toastList.value = []
  events = []
  vi.spyOn(console, 'log').mockImplementation(() => {})
  const pinia = createPinia()
  createApp({}).use(pinia).use(AlertsToast)
  setActivePinia(pinia)
  setApiClient(createBrokerHttpClient({ getBrokerServer: () => peer.origin, getAuthToken: () => 'tok' }))
  useAuthStore().loggedUser = { id: 7 }
  for (const [n, h] of handlers) {
    bus.off(n, h)
    bus.on(n, h)
  }
})

describe('opening the positions widget', () => {
  it('resets, then loads the positions ({positions} or a bare list) and seeds the metrics', async () => {
    const { calls, deps } = recorder()
    answer = () => ({ body: { data: { positions: [pos(1)], meta: {} } } })
    await usePositionActions(deps).open()
    expect(calls.resets).toBe(1)
    expect(calls.loaded).toEqual([[pos(1)]])
    expect(calls.metrics).toEqual([{ balance: 1000, equity: 1050, margin: 200 }])
    answer = () => ({ body: [pos(2)] })
    await usePositionActions(deps).loadInitialPositions()
    expect(calls.loaded[1]).toEqual([pos(2)])
  })

  it('applies only the latest request when two answers arrive out of order', async () => {
    const { calls, deps } = recorder()
    let n = 0
    answer = () => (++n === 1 ? { delayMs: 150, body: { data: { positions: [pos(1)] } } } : { body: { data: { positions: [pos(2)] } } })
    const a = usePositionActions(deps)
    await Promise.all([a.loadInitialPositions(), a.loadInitialPositions()])
    expect(calls.loaded).toEqual([[pos(2)]])
  })

  it('without a user loads nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    useAuthStore().loggedUser = null
    const { calls, deps } = recorder()
    await usePositionActions(deps).loadInitialPositions()
    expect(warn).toHaveBeenCalledWith('User not authenticated')
    expect(calls.loaded).toEqual([])
    expect(peer.seen).toEqual([])
  })
})

describe('position actions', () => {
  it('SL/TP: sends only the set value, raises one bus event, toasts and reloads', async () => {
    const { calls, deps } = recorder()
    answer = (req) => ({ body: req.method === 'GET' ? { data: { positions: [pos(5, { stop_loss: '1.09' })] } } : { data: {} } })
    const ok = await usePositionActions(deps).saveSlTp(positionRow(pos(5)), 1.09, null)
    expect(ok).toBe(true)
    expect(peer.seen[0].body).toEqual({ stop_loss: '1.09' })
    expect(path(peer.seen[0])).toBe('PATCH /app/positions/5/sltp')
    expect(events).toEqual([['position:sl-tp-updated', { positionId: 5, stopLoss: '1.09' }]])
    expect(toasts()).toContainEqual(['success', 'SL/TP updated successfully', null])
    await vi.waitFor(() => expect(calls.loaded).toHaveLength(1))
  })

  it('a failed close keeps the dialog road open: the server message after "Error: ", no event', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { deps } = recorder()
    answer = () => ({ status: 404, body: { message: 'Position not found' } })
    await usePositionActions(deps).closePosition(positionRow(pos(9)))
    expect(events).toEqual([])
    expect(toasts()).toEqual([['danger', 'Error: Position not found', null]])
    expect(await usePositionActions(deps).saveTrailingStop(positionRow(pos(9)), { enabled: true, distance: 20, distanceType: 'pips' })).toBe(false)
  })

  it('close: raises position:closed and toasts; trailing: shows the server message', async () => {
    const { deps } = recorder()
    answer = (req) => ({ body: req.url.includes('trailing') ? { data: { message: 'Trailing stop enabled', position: {} } } : { data: {} } })
    await usePositionActions(deps).closePosition(positionRow(pos(9)))
    expect(events).toEqual([['position:closed', { positionId: 9 }]])
    expect(toasts()).toContainEqual(['success', 'Position Closed', 'Position #9 closed successfully'])
    await usePositionActions(deps).saveTrailingStop(positionRow(pos(9)), { enabled: true, distance: 20, distanceType: 'pips' })
    expect(peer.seen.find((s) => s.method === 'PUT')!.body).toEqual({ enabled: true, distance: '20', distance_type: 'pips' })
    expect(toasts()).toContainEqual(['success', 'Trailing Activado', 'Trailing stop enabled'])
  })

  it('close-all variants report the server counts', async () => {
    const { deps } = recorder()
    answer = () => ({ body: { data: { total: 3, total_failed: 1, closed: [] } } })
    await usePositionActions(deps).closeMany('positive')
    const sent = peer.seen.find((r) => r.method === 'POST')!
    expect(path(sent)).toBe('POST /app/positions/close-all')
    expect(new URL(sent.url, 'http://x').searchParams.get('pnl')).toBe('positive')
    expect(toasts()).toEqual([['warning', 'Se cerraron 3 ganadoras, 1 fallaron', null]])
  })

  it('show on chart carries the symbol id and the account', () => {
    const { deps } = recorder()
    usePositionActions(deps).showOnChart(positionRow(pos(4, { ts_enabled: true, ts_price: '1.1' })))
    expect(events[0]).toEqual(['position:show-on-chart', {
      position: { ticket: 4, symbol: 'EURUSD', symbolId: 2, entry_price: '1.10005', sl: undefined, tp: undefined, ts_price: '1.1', ts_enabled: true, type: 'buy', volume: '0.10', current_price: '1.10105' },
      accountId: 7,
    }])
    expect(toasts()).toContainEqual(['accent', 'Position Displayed', 'Position #4 shown on chart'])
  })

  it('reload counts the loaded positions, and without a user warns instead', async () => {
    const { deps } = recorder()
    answer = () => ({ body: { data: { positions: [pos(1), pos(2)] } } })
    await usePositionActions(deps).reload()
    // Newest toast first.
    expect(toasts()).toEqual([['success', 'Reloaded', '2 positions loaded'], ['accent', 'Reloading', 'Fetching latest positions...']])
    toastList.value = []
    answer = () => ({ body: { data: {} } })
    await usePositionActions(deps).reload()
    expect(toasts()).toContainEqual(['warning', 'No Data', 'No positions found'])
    toastList.value = []
    useAuthStore().loggedUser = null
    await usePositionActions(deps).reload()
    await usePositionActions(deps).closeMany()
    expect(toasts()).toEqual([['danger', 'User not authenticated', null], ['warning', 'User not authenticated', null]])
  })
})
