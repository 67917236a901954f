import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setApiClient } from '@/core/api/request'
import { createHttpClient } from '@/core/api/http'
import { applyErrorBody } from '@/core/api/errors'
import { bus } from '@/core'
import { useSymbolsStore, type TradeableSymbol } from '@/trading/market'
import { AlertStatus, useAlertsStore, type PriceAlert } from '@/trading/alerts'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'

const alert = (id: number, status: PriceAlert['status'], extra: Partial<PriceAlert> = {}): PriceAlert => ({
  id, symbol_id: 1, symbol_code: 'EURUSD', symbol_name: 'Euro', condition: 1, target_price: '1.1', message: 'm',
  trigger_mode: 0, notify_app: true, notify_push: false, notify_email: false, expires_at: null, status,
  trigger_count: 0, updated_at: '2026-01-01T00:00:00Z', ...extra,
})

let route: (req: Seen) => Answer
let peer: Awaited<ReturnType<typeof startPeer>>
beforeAll(async () => { peer = await startPeer((req) => route(req)) })
afterAll(() => peer.close())

const events: [string, unknown][] = []
const names = ['alert:created', 'alert:updated', 'alert:deleted'] as const
const onEvent = (name: string) => (p: unknown) => events.push([name, p])
const handlers = names.map((n) => [n, onEvent(n)] as const)

beforeEach(() => {
  setActivePinia(createPinia())
  setApiClient(createHttpClient({ baseURL: () => peer.origin + '/app', onErrorAnswer: applyErrorBody }))
  peer.seen.length = 0
  events.length = 0
  for (const [n, h] of handlers) bus.on(n, h)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  for (const [n, h] of handlers) bus.off(n, h)
  vi.restoreAllMocks()
})

const sent = () => peer.seen.map((r) => `${r.method} ${r.url.split('?')[0]}`)

describe('alerts store', () => {
  it.each([
    ['a list inside data with meta', { data: { items: [alert(1, 0), alert(2, 1)], meta: { total: 2, page: 1, per_page: 20, last_page: 1 } } }, 2, true],
    ['a bare list under data', { data: [alert(1, 0), alert(2, 2)] }, 2, false],
    ['a bare list', [alert(1, 3)], 1, false],
    ['anything else', { data: { nothing: true } }, 0, false],
  ])('fetchAlerts reads %s', async (_, body, count, withMeta) => {
    route = () => ({ body })
    const store = useAlertsStore()
    await store.fetchAlerts()
    expect(store.alerts).toHaveLength(count)
    expect(store.pagination !== null).toBe(withMeta)
    expect(store.isLoading).toBe(false)
  })

  it('splits the list by status and by symbol', async () => {
    route = () => ({ body: { data: [alert(1, 0), alert(2, 1), alert(3, 2, { symbol_id: 5 }), alert(4, 0, { symbol_id: 5 })] } })
    const store = useAlertsStore()
    await store.fetchAlerts()
    expect([store.activeAlerts, store.triggeredAlerts, store.expiredAlerts].map((l) => l.map((a) => a.id))).toEqual([[1, 4], [2], [3]])
    expect(store.alertsBySymbol(5).map((a) => a.id)).toEqual([3, 4])
  })

  it('a failed fetch keeps the message and throws nothing', async () => {
    route = () => ({ status: 500, body: { message: 'db down' } })
    const store = useAlertsStore()
    await expect(store.fetchAlerts()).resolves.toBeUndefined()
    expect(store.error).toBe('db down')
    expect(console.error).toHaveBeenCalledWith('Failed to fetch alerts:', expect.anything())
  })

  it('a created alert without its symbol code takes it from the tradeable symbols and goes first', async () => {
    useSymbolsStore().tradeableSymbols = [{ id: 7, code: 'GBPUSD', name: 'Pound' } as TradeableSymbol]
    route = (req) => (req.method === 'POST'
      ? { body: { data: { ...alert(10, 0), symbol_id: 7, symbol_code: undefined, symbol_name: undefined } } }
      : { body: { data: [alert(1, 0)] } })
    const store = useAlertsStore()
    await store.fetchAlerts()
    const created = await store.createAlert({ symbol_id: 7 })
    expect(created).toMatchObject({ id: 10, symbol_code: 'GBPUSD', symbol_name: 'Pound' })
    expect(store.alerts.map((a) => a.id)).toEqual([10, 1])
    expect(events).toEqual([['alert:created', { alert: created }]])
    expect(peer.seen.at(-1)!.body).toEqual({ symbol_id: 7 })
  })

  it('an update overlays the answer, or the body when the answer has no id; reactivation sends status 0', async () => {
    let answer: unknown = { data: { ...alert(1, 0), target_price: '1.2', updated_at: '2026-05-05T00:00:00Z' } }
    route = (req) => (req.method === 'PUT' ? { body: answer } : { body: { data: [alert(1, 1), alert(2, 1)] } })
    const store = useAlertsStore()
    await store.fetchAlerts()
    await store.updateAlert(1, { target_price: '1.2' })
    expect(store.alerts[0]).toMatchObject({ target_price: '1.2', status: 0, updated_at: '2026-05-05T00:00:00Z' })
    answer = { ok: true }
    await store.reactivateAlert(2)
    expect(peer.seen.at(-1)).toMatchObject({ method: 'PUT', body: { status: 0 } })
    expect(sent().at(-1)).toBe('PUT /app/alerts/2')
    expect(store.alerts[1]!.status).toBe(AlertStatus.ACTIVE)
    expect(store.alerts[1]!.updated_at).not.toBe('2026-01-01T00:00:00Z')
    expect(events.map((e) => e[0])).toEqual(['alert:updated', 'alert:updated'])
  })

  it.each([
    ['create', (s: ReturnType<typeof useAlertsStore>) => s.createAlert({}), undefined, 'Failed to create alert:'],
    ['update', (s: ReturnType<typeof useAlertsStore>) => s.updateAlert(1, {}), undefined, 'Failed to update alert:'],
    ['delete', (s: ReturnType<typeof useAlertsStore>) => s.deleteAlert(1), false, 'Failed to delete alert:'],
  ] as const)('a failed %s leaves the list unchanged', async (_, act, result, logged) => {
    route = (req) => (req.method === 'GET' ? { body: { data: [alert(1, 0)] } } : { status: 422, body: { message: 'nope' } })
    const store = useAlertsStore()
    await store.fetchAlerts()
    expect(await act(store)).toBe(result)
    expect(store.alerts.map((a) => a.id)).toEqual([1])
    expect(store.error).toBe('nope')
    expect(console.error).toHaveBeenCalledWith(logged, expect.anything())
    expect(events).toEqual([])
  })

  it('delete removes the alert and says so on the bus', async () => {
    route = (req) => (req.method === 'DELETE' ? { body: { data: { deleted: true } } } : { body: { data: [alert(1, 0), alert(2, 0)] } })
    const store = useAlertsStore()
    await store.fetchAlerts()
    expect(await store.deleteAlert(1)).toBe(true)
    expect(store.alerts.map((a) => a.id)).toEqual([2])
    expect(events).toEqual([['alert:deleted', { alertId: 1 }]])
  })

  it.each([
    ['data.data', { data: { data: [{ id: 1 }] } }, 1],
    ['data', { data: [{ id: 1 }, { id: 2 }] }, 2],
    ['a bare list', [{ id: 1 }], 1],
    ['nothing usable', { data: { x: 1 } }, 0],
  ])('fetchLogs reads %s', async (_, body, count) => {
    route = () => ({ body })
    const store = useAlertsStore()
    expect(await store.fetchLogs(3)).toHaveLength(count)
    expect(sent()).toEqual(['GET /app/alerts/3/logs'])
  })

  it('failed log reads answer an empty list', async () => {
    route = () => ({ status: 500, body: { message: 'x' } })
    const store = useAlertsStore()
    expect(await store.fetchLogs(3)).toEqual([])
    expect(await store.fetchAllLogs({ limit: 5 })).toEqual([])
    expect(sent()).toEqual(['GET /app/alerts/3/logs', 'GET /app/alerts/logs'])
    expect(console.error).toHaveBeenCalledWith('Failed to fetch all logs:', expect.anything())
  })
})
