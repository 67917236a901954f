import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import ModifyOrderDialog from '@/trading/positions/ModifyOrderDialog.vue'
import SlTpDialog from '@/trading/positions/SlTpDialog.vue'
import TrailingStopDialog from '@/trading/positions/TrailingStopDialog.vue'
import { pendingOrderRow, positionRow, type PositionRecord } from '@/trading/positions'

let w: VueWrapper<any> | null = null
afterEach(() => {
  w?.unmount()
  w = null
  document.body.innerHTML = ''
})

const q = (sel: string) => document.body.querySelector(sel) as HTMLElement | null
const input = (name: string) => q(`input[name="${name}"]`) as HTMLInputElement
const button = (text: string) => [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement
async function type(name: string, text: string) {
  const el = input(name)
  el.value = text
  el.dispatchEvent(new Event('input', { bubbles: true }))
  await nextTick()
}
async function mountOpen(component: any, props: Record<string, unknown>) {
  w = mount(component, { props: { modelValue: true, ...props }, attachTo: document.body })
  await nextTick()
  await nextTick()
}

const buyLimit = pendingOrderRow({ id: 41, symbol_code: 'EURUSD', type: 1, side: 0, qty: '0.1', limit_price: '1.09900', stop_loss: '1.08' })
const sellStop = pendingOrderRow({ id: 42, symbol_code: 'EURUSD', type: 2, side: 1, qty: '0.1', stop_price: '1.09000' })

describe('ModifyOrderDialog', () => {
  it('shows the fields the order has and the live bid and ask to 5 decimals', async () => {
    await mountOpen(ModifyOrderDialog, { order: buyLimit, currentAsk: 1.1005, currentBid: 1.0995 })
    expect(q('[data-testid="modify-ask"]')!.textContent).toBe('1.10050')
    expect(q('[data-testid="modify-bid"]')!.textContent).toBe('1.09950')
    expect(input('limit_price').value).toBe('1.099')
    expect(input('stop_price')).toBeNull()
    expect(input('stop_loss').value).toBe('1.08')
    expect(document.body.textContent).toContain('Modificar orden #41')
  })

  it('refuses a buy limit at the ask, accepts one below, and saves only what is set', async () => {
    await mountOpen(ModifyOrderDialog, { order: buyLimit, currentAsk: 1.1005, currentBid: 1.0995 })
    const saveBtn = () => button('Guardar cambios')
    expect(saveBtn().disabled).toBe(true)
    await type('limit_price', '1.10050')
    expect(document.body.textContent).toContain('Limit BUY debe estar por debajo del Ask (1.10050)')
    expect(saveBtn().disabled).toBe(true)
    await type('limit_price', '1.10040')
    expect(document.body.textContent).not.toContain('Limit BUY')
    expect(saveBtn().disabled).toBe(false)
    saveBtn().click()
    expect(w!.emitted('save')).toEqual([[{ limit_price: '1.10040', stop_loss: '1.08000' }]])
  })

  it('judges a sell stop against the bid and re-reads the order at every opening', async () => {
    await mountOpen(ModifyOrderDialog, { order: sellStop, currentAsk: 1.1005, currentBid: 1.0995 })
    await type('stop_price', '1.0995')
    expect(document.body.textContent).toContain('Stop SELL debe estar por debajo del Bid (1.09950)')
    await w!.setProps({ modelValue: false })
    await w!.setProps({ modelValue: true })
    await nextTick()
    expect(input('stop_price').value).toBe('1.09')
    expect(button('Guardar cambios').disabled).toBe(true)
  })

  it('without live prices only refuses prices of 0 or less', async () => {
    await mountOpen(ModifyOrderDialog, { order: buyLimit })
    await type('limit_price', '5')
    expect(button('Guardar cambios').disabled).toBe(false)
    await type('limit_price', '0')
    expect(document.body.textContent).toContain('Precio inválido')
    expect(button('Guardar cambios').disabled).toBe(true)
  })
})

const position = (extra: Partial<PositionRecord> = {}) =>
  positionRow({ id: 7, symbol_code: 'EURUSD', side: 0, qty: '0.10', avg_price: '1.10005', mark_price: '1.10105', ...extra })

describe('SlTpDialog', () => {
  it('prefills the row values, shows what is set, and saves empty fields as none', async () => {
    await mountOpen(SlTpDialog, { position: position({ stop_loss: '1.09' }), digits: 5 })
    expect(document.body.textContent).toContain('1.10005')
    expect(document.body.textContent).toContain('1.10105')
    expect(input('stop_loss').value).toBe('1.09')
    expect(input('take_profit').value).toBe('')
    expect(document.body.textContent).toMatch(/Actual: 1\.09000[\s\S]*Actual: sin setear/)
    await type('take_profit', '1.12')
    button('Actualizar').click()
    expect(w!.emitted('save')).toEqual([[{ stopLoss: 1.09, takeProfit: 1.12 }]])
  })
})

describe('TrailingStopDialog', () => {
  it('opens a position without trailing on pips and 20; Precio switches limits and presets', async () => {
    await mountOpen(TrailingStopDialog, { position: position() })
    expect(document.body.textContent).toContain('Desactivado')
    expect(button('Desactivar')).toBeDefined()
    ;(q('[role="switch"]') ?? q('input[type="checkbox"]'))!.click()
    await nextTick()
    expect(document.body.textContent).toContain('(pips)')
    expect(input('distance').value).toBe('20')
    expect(input('distance').getAttribute('aria-valuemax')).toBe('500')
    expect(document.body.textContent).toContain('50 pips')
    button('Precio').click()
    await nextTick()
    expect(input('distance').getAttribute('aria-valuemin')).toBe('0.01')
    expect(input('distance').getAttribute('aria-valuemax')).toBe('10000')
    expect(document.body.textContent).toContain('(USD)')
    button('$5.00').click()
    await nextTick()
    button('Guardar').click()
    expect(w!.emitted('save')).toEqual([[{ enabled: true, distance: 5, distanceType: 'price' }]])
  })

  it('for a trailing position shows its state and warns when it is turned off', async () => {
    await mountOpen(TrailingStopDialog, { position: position({ ts_enabled: true, ts_distance_pips: 35, ts_price: '1.1001', best_price: '1.1015' }), digits: 5 })
    expect(input('distance').value).toBe('35')
    expect(q('[data-testid="trailing-state"]')!.textContent).toMatch(/Mejor precio\s*1\.10150[\s\S]*TS actual\s*1\.10010/)
    expect(document.body.textContent).not.toContain('dejará de seguir')
    ;(q('[role="switch"]') ?? q('input[type="checkbox"]'))!.click()
    await nextTick()
    expect(document.body.textContent).toContain('Al desactivar, el trailing stop dejará de seguir el precio.')
    button('Desactivar').click()
    expect(w!.emitted('save')![0][0]).toMatchObject({ enabled: false })
  })
})
