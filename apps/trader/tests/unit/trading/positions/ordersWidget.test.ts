import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { useAuthStore } from '@/core'
import { loadGrid } from '@/kit/grid'
import { useMarketDataStore } from '@/trading/market'
import { OrdersWidget } from '@/trading/positions'
import { closeMarketWindow, freshMarketWindow, openSocket, tick } from '../support/marketWindow'

// The grid library loads with the first table; load it before any test's clock starts.
beforeAll(() => loadGrid(), 120_000)

const ORDER = { id: 41, symbol_code: 'EURUSD', type: 1, side: 0, qty: '0.10', limit_price: '1.09000', status_name: 'Accepted' }

// Mounting the grid takes a while on a loaded machine.
const SLOW = 30_000
const WAIT = { timeout: 15_000 }

let w: VueWrapper | null = null
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
  closeMarketWindow()
})

const q = (sel: string) => document.body.querySelector(sel) as HTMLElement | null
const button = (text: string) => [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement

describe('the orders widget\'s modify dialog and live prices', () => {
  it('holds the symbol\'s ticks while the dialog is open and judges the price against the live ask', async () => {
    freshMarketWindow((req) => (req.url.startsWith('/orders') ? [ORDER] : { data: [] }))
    useAuthStore().loggedUser = { id: 7 }
    const market = useMarketDataStore()
    const ws = await openSocket()
    w = mount(OrdersWidget, { attachTo: document.body })
    await vi.waitFor(() => expect(q('[data-testid="modify-order"]')).not.toBeNull(), WAIT)
    expect(market.subscriptions.has('EURUSD')).toBe(false)

    q('[data-testid="modify-order"]')!.click()
    await flushPromises()
    expect(market.subscriptions.has('EURUSD')).toBe(true)
    expect(ws.sentOps('sub').flatMap((f) => f.topics as string[])).toContain('tick:EURUSD')
    expect(q('[data-testid="modify-ask"]')!.textContent).toBe('0.00000')

    tick(ws, 'EURUSD', { bid: 1.1, ask: 1.1002 })
    await vi.advanceTimersByTimeAsync(150)
    await nextTick()
    expect(q('[data-testid="modify-ask"]')!.textContent).toBe('1.10020')
    const input = q('input[name="limit_price"]') as HTMLInputElement
    input.value = '1.1003'
    input.dispatchEvent(new Event('input', { bubbles: true }))
    await nextTick()
    expect(document.body.textContent).toContain('Limit BUY debe estar por debajo del Ask (1.10020)')
    expect(button('Guardar cambios').disabled).toBe(true)

    button('Cancelar').click()
    await flushPromises()
    expect(market.subscriptions.has('EURUSD')).toBe(false)
    expect(ws.sentOps('unsub').flatMap((f) => f.topics as string[])).toContain('tick:EURUSD')
  }, SLOW)
})
