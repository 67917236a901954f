import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { ZAutocomplete, ZNumberField } from '@/kit'
import { bus, confirmState } from '@/core'
import { useMarketDataStore, useSymbolsStore, type MarketPrice, type TradeableSymbol } from '@/trading/market'
import { AlertCard, AlertFormDialog, PriceAlertsWidget, AlertCondition, AlertStatus, type AlertBody, type PriceAlert } from '@/trading/alerts'

const EURUSD = { id: 1, code: 'EURUSD', name: 'EUR/USD' } as TradeableSymbol
const GOLD = { id: 2, code: 'XAUUSD', name: 'Gold' } as TradeableSymbol

beforeEach(() => {
  setActivePinia(createPinia())
  useSymbolsStore().tradeableSymbols = [EURUSD, GOLD]
  useMarketDataStore().prices = new Map([['EURUSD', { current: 1.23456 } as MarketPrice]])
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const stored: PriceAlert = {
  id: 5, symbol_id: 1, symbol_code: 'EURUSD', condition: AlertCondition.CROSS_UP, target_price: '1.3', message: 'Stored text',
  trigger_mode: 0, notify_app: true, notify_push: false, notify_email: false, expires_at: '2026-03-15T22:59:59.999Z',
  status: AlertStatus.ACTIVE, trigger_count: 0, name: 'Mine',
}

function openForm(props: Record<string, unknown> = {}) {
  const w = mount(AlertFormDialog, { props: { visible: false, ...props }, attachTo: document.body })
  return w.setProps({ visible: true }).then(() => w)
}
const field = (w: ReturnType<typeof mount>, label: string) =>
  [...document.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.closest('div')!.querySelector('input') as HTMLInputElement
const createButton = () => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Crear alerta') as HTMLButtonElement

describe('AlertFormDialog', () => {
  it('choosing a symbol priced 1.23456 sets the target 1.2346, the message and a 0.01 step', async () => {
    const w = await openForm()
    expect(createButton().disabled).toBe(true)
    w.findComponent(ZAutocomplete).vm.$emit('update:modelValue', 1)
    await nextTick()
    expect(w.findComponent(ZNumberField).props('modelValue')).toBe(1.2346)
    expect(w.findComponent(ZNumberField).props('step')).toBe(0.01)
    expect(field(w, 'Mensaje').value).toBe('EURUSD (1.23456) cruza arriba de 1.2346')
    expect(document.body.textContent).toContain('Precio actual: 1.23456')
    w.findComponent(ZNumberField).vm.$emit('update:modelValue', 0)
    await nextTick()
    expect(createButton().disabled).toBe(true)
    w.findComponent(ZNumberField).vm.$emit('update:modelValue', 1.25)
    await nextTick()
    createButton().click()
    await nextTick()
    expect(w.emitted('submit')).toEqual([[{
      symbol_id: 1, condition: 1, target_price: '1.25', trigger_mode: 0, notify_app: true, notify_push: false,
      notify_email: false, message: 'EURUSD (1.23456) cruza arriba de 1.25',
    }]])
  })

  it('a chart prefill keeps its price although the symbol has one', async () => {
    const w = await openForm({ prefill: { symbolId: 1, price: '1.1', condition: AlertCondition.CROSS_DOWN } })
    expect(w.findComponent(ZNumberField).props('modelValue')).toBe(1.1)
    expect(field(w, 'Mensaje').value).toBe('')
    expect(field(w, 'Mensaje').placeholder).toBe('EURUSD (1.23456) cruza abajo de 1.1')
  })

  it('editing keeps the stored message and target until the condition changes', async () => {
    const w = await openForm({ alert: stored })
    expect(document.body.textContent).toContain('Editar alerta')
    expect(field(w, 'Mensaje').value).toBe('Stored text')
    expect(w.findComponent(ZNumberField).props('modelValue')).toBe(1.3)
    const cross = document.querySelector('[data-condition="0"]') as HTMLButtonElement
    cross.click()
    await nextTick()
    expect(field(w, 'Mensaje').value).toBe('EURUSD (1.23456) cruza 1.3')
    const save = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Guardar cambios')!
    save.click()
    await nextTick()
    const body = w.emitted('submit')![0]![0] as AlertBody
    expect(body).toMatchObject({ name: 'Mine', condition: 0 })
    // the stored expiry's local day, sent back as the end of that day
    const d = new Date(stored.expires_at!)
    const end = new Date(body.expires_at as string)
    expect([end.getFullYear(), end.getMonth(), end.getDate(), end.getHours()]).toEqual([d.getFullYear(), d.getMonth(), d.getDate(), 23])
  })
})

describe('AlertCard', () => {
  it.each([
    [AlertStatus.TRIGGERED, true, 'Triggered'],
    [AlertStatus.ACTIVE, false, 'Active'],
    [AlertStatus.EXPIRED, false, 'Expired'],
    [AlertStatus.DISABLED, false, 'Disabled'],
  ])('status %s: reactivate shown %s, badge %s', async (status, reactivate, badge) => {
    const w = mount(AlertCard, { props: { alert: { ...stored, status, trigger_count: 2 } } })
    expect(w.find('[aria-label="Reactivate alert"]').exists()).toBe(reactivate)
    expect(w.find('[data-status-badge]').text()).toBe(badge)
    expect(w.find('[data-trigger-count]').text()).toBe('2x')
    if (reactivate) {
      await w.find('[aria-label="Reactivate alert"]').trigger('click')
      expect(w.emitted('reactivate')).toHaveLength(1)
    }
  })

  it('deletes only after the confirmation', async () => {
    const w = mount(AlertCard, { props: { alert: { ...stored, symbol_name: undefined, symbol_code: undefined } } })
    expect(w.find('[data-alert-symbol]').text()).toBe('#1')
    await w.find('[aria-label="Delete alert"]').trigger('click')
    expect(confirmState).toMatchObject({ visible: true, header: 'Delete Alert', message: 'Are you sure you want to delete this alert?', acceptLabel: 'Delete', rejectLabel: 'Cancel' })
    expect(w.emitted('delete')).toBeUndefined()
    confirmState.onAccept()
    expect(w.emitted('delete')).toEqual([[w.props('alert')]])
  })
})

describe('PriceAlertsWidget', () => {
  it('opens a new alert form from the chart with its prefill', async () => {
    const w = mount(PriceAlertsWidget, { attachTo: document.body })
    await flushPromises()
    expect(w.find('[data-no-alerts]').exists()).toBe(true)
    bus.emit('alert:create-from-chart', { symbolId: 2, price: 1900.5, condition: AlertCondition.CROSS })
    await nextTick()
    const form = w.findComponent(AlertFormDialog)
    expect(form.props()).toMatchObject({ visible: true, alert: null, prefill: { symbolId: 2, price: 1900.5 } })
    expect(w.findComponent(ZNumberField).props('modelValue')).toBe(1900.5)
  })
})
