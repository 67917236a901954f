import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setApiClient } from '@/core/api/request'
import { createBrokerHttpClient } from '@/core/api/brokerClient'
import { useOrderStore } from '@/trading/positions'
import { startPeer, type Answer, type Seen } from '../../core/support/httpPeer'

let peer: Awaited<ReturnType<typeof startPeer>>
let answer: (req: Seen) => Answer = () => ({ body: { data: {} } })

beforeAll(async () => {
  peer = await startPeer((req) => answer(req))
})
afterAll(() => peer.close())

beforeEach(() => {
  peer.seen.length = 0
  answer = () => ({ body: { data: {} } })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  setActivePinia(createPinia())
  setApiClient(createBrokerHttpClient({ getBrokerServer: () => peer.origin, getAuthToken: () => 'tok' }))
})

const last = () => peer.seen[peer.seen.length - 1]
const query = (s: Seen) => new URL(s.url, 'http://x').searchParams

describe('the order store: position requests', () => {
  it.each([
    ['loadOpenOrders', (s: ReturnType<typeof useOrderStore>) => s.loadOpenOrders({ id: 7 }), 'GET', '/app/positions', { account_id: '7', open_only: 'true', per_page: '1000' }, undefined],
    ['loadOpenOrders with per_page', (s: ReturnType<typeof useOrderStore>) => s.loadOpenOrders({ id: 7, per_page: 50 }), 'GET', '/app/positions', { per_page: '50' }, undefined],
    ['closeOrder whole', (s: ReturnType<typeof useOrderStore>) => s.closeOrder({ positionId: 12 }), 'POST', '/app/positions/12/close', {}, {}],
    ['closeOrder partial', (s: ReturnType<typeof useOrderStore>) => s.closeOrder({ positionId: 12, qty: '0.5' }), 'POST', '/app/positions/12/close', {}, { qty: '0.5' }],
    ['closeAllPositions', (s: ReturnType<typeof useOrderStore>) => s.closeAllPositions({ accountId: 7 }), 'POST', '/app/positions/close-all', { account_id: '7' }, undefined],
    ['closeAllPositions winners', (s: ReturnType<typeof useOrderStore>) => s.closeAllPositions({ accountId: 7, pnl: 'positive' }), 'POST', '/app/positions/close-all', { account_id: '7', pnl: 'positive' }, undefined],
    ['updateSlTp with one value', (s: ReturnType<typeof useOrderStore>) => s.updateSlTp({ accountId: 7, positionId: 12, stop_loss: '1.09', take_profit: '' }), 'PATCH', '/app/positions/12/sltp', {}, { stop_loss: '1.09' }],
    ['trailing on', (s: ReturnType<typeof useOrderStore>) => s.updateTrailingStop({ accountId: 7, positionId: 12, enabled: true, distance: '20', distance_type: 'pips' }), 'PUT', '/app/positions/12/trailing-stop', {}, { enabled: true, distance: '20', distance_type: 'pips' }],
    ['trailing off drops the distance', (s: ReturnType<typeof useOrderStore>) => s.updateTrailingStop({ accountId: 7, positionId: 12, enabled: false, distance: '20', distance_type: 'price' }), 'PUT', '/app/positions/12/trailing-stop', {}, { enabled: false, distance_type: 'price' }],
  ])('%s', async (_name, call, method, path, params, body) => {
    await call(useOrderStore())
    const seen = last()
    expect(seen.method).toBe(method)
    expect(new URL(seen.url, 'http://x').pathname).toBe(path)
    const q = query(seen)
    for (const [k, v] of Object.entries(params)) expect(q.get(k)).toBe(v)
    expect(seen.body).toEqual(body)
  })

  it('position actions fail with the caught error as text; close-all passes the error through', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    answer = () => ({ status: 422, body: { message: 'Position not found', statusCode: 422 } })
    const s = useOrderStore()
    await expect(s.closeOrder({ positionId: 1 })).rejects.toThrow(/^Error: Position not found$/)
    await expect(s.updateSlTp({ accountId: 7, positionId: 1, stop_loss: '1' })).rejects.toThrow(/^Error: Position not found$/)
    await expect(s.closeAllPositions({ accountId: 7 })).rejects.toThrow(/^Position not found$/)
  })
})

describe('the order store: pending orders', () => {
  const orders = [
    { id: 1, symbol_code: 'EURUSD', side: 0, type: 1, qty: '0.1' },
    { id: 2, symbol_code: 'GBPUSD', side: 1, type: 2, qty: '0.2' },
    { id: 3, symbol_code: 'EURUSD', side: 'sell', type: 'limit', qty: '0.3' },
  ]

  it('loads the list for the account and answers the getters', async () => {
    answer = () => ({ body: orders })
    const s = useOrderStore()
    const p = s.loadPendingOrders(7)
    expect(s.loadingPending).toBe(true)
    await p
    const q = query(last())
    expect(new URL(last().url, 'http://x').pathname).toBe('/app/orders')
    expect(q.getAll('type')).toEqual(['LIMIT', 'STOP'])
    expect(q.get('status')).toBe('ACCEPTED')
    expect(q.get('account_id')).toBe('7')
    expect(s.loadingPending).toBe(false)
    expect(s.pendingOrdersCount).toBe(3)
    expect(s.ordersBySymbol('EURUSD').map((o) => o.id)).toEqual([1, 3])
    expect(s.buyOrders.map((o) => o.id)).toEqual([1])
    expect(s.sellOrders.map((o) => o.id)).toEqual([2, 3])
  })

  it('counts an answer that is not a list as empty, and keeps a failed load in errorPending', async () => {
    const s = useOrderStore()
    answer = () => ({ body: { data: { items: orders } } })
    await s.loadPendingOrders(7)
    expect(s.pendingOrders).toEqual([])
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    answer = () => ({ status: 500, body: { message: 'boom' } })
    await expect(s.loadPendingOrders(7)).rejects.toThrow('boom')
    expect(s.errorPending).toBe('boom')
    expect(s.loadingPending).toBe(false)
    expect(err).toHaveBeenCalledWith('❌ Error loading pending orders:', expect.anything())
    s.clearPendingOrders()
    expect(s.errorPending).toBeNull()
  })

  it('cancels and modifies, then reloads the account\'s orders', async () => {
    answer = (req) => ({ body: req.method === 'GET' ? [orders[1]] : { data: {} } })
    const s = useOrderStore()
    await s.cancelOrder(1, 7)
    expect(peer.seen.map((r) => `${r.method} ${new URL(r.url, 'http://x').pathname}`)).toEqual(['DELETE /app/orders/1', 'GET /app/orders'])
    expect(s.pendingOrders.map((o) => o.id)).toEqual([2])
    peer.seen.length = 0
    await s.modifyOrder(2, 7, { limit_price: '1.10000' })
    expect(peer.seen[0]).toMatchObject({ method: 'PUT', body: { limit_price: '1.10000' } })
    expect(new URL(peer.seen[0].url, 'http://x').pathname).toBe('/app/orders/2')
    expect(peer.seen[1].method).toBe('GET')
  })

  it('a refused cancel is logged and thrown; a failed reload after a good cancel is not a failed cancel', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    const s = useOrderStore()
    answer = () => ({ status: 404, body: { message: 'Order not found' } })
    await expect(s.cancelOrder(9, 7)).rejects.toThrow('Order not found')
    expect(err).toHaveBeenCalledWith('❌ Error cancelling order:', expect.anything())
    expect(peer.seen).toHaveLength(1)
    answer = (req) => (req.method === 'GET' ? { status: 500, body: { message: 'list down' } } : { body: { data: {} } })
    await expect(s.modifyOrder(9, 7, {})).resolves.toBeUndefined()
    expect(s.errorPending).toBe('list down')
  })
})
