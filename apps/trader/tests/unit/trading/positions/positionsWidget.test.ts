import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { useAuthStore } from '@/core'
import { loadGrid } from '@/kit/grid'
import { disposeLiveTrading } from '@/trading/live'
import { TraderPositionsWidget } from '@/trading/positions'
import { FakeSocket } from '../support/fakeSocket'
import { closeMarketWindow, freshMarketWindow } from '../support/marketWindow'

// The grid library loads with the first table; load it before any test's clock starts.
beforeAll(() => loadGrid(), 120_000)

const POSITION = { id: 12, symbol_code: 'EURUSD', side: 0, qty: '0.10', avg_price: '1.10005', mark_price: '1.10105', unrealized_pnl: '10', opened_at: '2026-01-01T10:00:00Z' }

// Mounting the grid takes a while on a loaded machine.
const SLOW = 30_000
const WAIT = { timeout: 15_000 }

let w: VueWrapper | null = null
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
  disposeLiveTrading()
  closeMarketWindow()
})

const text = () => document.body.textContent ?? ''

describe('opening the positions widget', () => {
  it('loads the snapshot, shows "Disconnected" until the socket opens, then follows the account', async () => {
    freshMarketWindow((req) =>
      req.url.startsWith('/positions') ? { data: { positions: [POSITION] } } : req.url === '/accounts/status' ? { data: { balance: 1000, equity: 1050, margin: 200 } } : { data: [] })
    useAuthStore().loggedUser = { id: 7 }
    const bar = document.createElement('div')
    bar.id = 'widget-context-bar'
    document.body.appendChild(bar)

    w = mount(TraderPositionsWidget, { attachTo: document.body })
    expect(text()).toContain('Fetching initial positions snapshot...')
    await nextTick()
    const ws = FakeSocket.last
    await vi.waitFor(() => expect(text()).toContain('Waiting for WebSocket connection...'), WAIT)
    await vi.waitFor(() => expect(document.body.querySelector('.ag-row[row-id="12"]')).not.toBeNull(), WAIT)
    expect(bar.querySelector('[data-testid="bar-equity"]')!.textContent).toBe('1,050.00')
    expect(bar.querySelector('[data-testid="bar-open"]')!.textContent).toBe('1')

    ws.open()
    await flushPromises()
    await nextTick()
    expect(text()).not.toContain('Waiting for WebSocket connection...')
    const topics = ws.sentOps('sub').flatMap((f) => f.topics as string[])
    expect(topics).toEqual(expect.arrayContaining(['position:7', 'order:7', 'trade:7', 'account:metrics:7', 'alert:7']))
  }, SLOW)

  it('without the context bar warns and shows no account bar', async () => {
    freshMarketWindow(() => ({ data: { positions: [] } }))
    useAuthStore().loggedUser = { id: 7 }
    w = mount(TraderPositionsWidget, { attachTo: document.body })
    await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith('⚠️ Teleport target #widget-context-bar not found'), WAIT)
    expect(document.body.querySelector('[data-testid="account-bar"]')).toBeNull()
  }, SLOW)
})
