import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { useSymbolsStore, type TradeableSymbol } from '@/trading/market'
import SymbolSelectWithPrices from '@/trading/book/SymbolSelectWithPrices.vue'

const sym = (id: number, code: string, name: string, description: string) =>
  ({ id, code, name, displayName: name, description, digits: 5 }) as TradeableSymbol

let pinia: Pinia
let wrapper: VueWrapper | undefined

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  useSymbolsStore().tradeableSymbols = [
    sym(1, 'EURUSD', 'EUR/USD', 'Euro vs US Dollar'),
    sym(2, 'XAUUSD', 'Gold', 'Gold vs US Dollar'),
    sym(3, 'GER40', 'DAX 40', 'Germany 40 index'),
  ]
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

const dropdown = () => document.querySelector('[data-testid="symbol-select-dropdown"]')
const items = () => [...document.querySelectorAll('[data-testid="symbol-select-item"]')]

async function make(props: Record<string, unknown> = {}) {
  wrapper = mount(SymbolSelectWithPrices, { props, attachTo: document.body, global: { plugins: [pinia] } })
  await nextTick()
}

describe('SymbolSelectWithPrices', () => {
  it('shows the chosen symbol name or the placeholder, and does not open while loading', async () => {
    await make({ modelValue: 2 })
    expect(wrapper!.text()).toContain('Gold')
    await wrapper!.setProps({ modelValue: 99 })
    expect(wrapper!.text()).toContain('Select Symbol')
    await wrapper!.setProps({ loading: true, placeholder: 'Elegir' })
    expect(wrapper!.text()).toContain('Elegir')
    await wrapper!.find('button').trigger('click')
    expect(dropdown()).toBeNull()
  })

  it('filters by name, code or description, emits the chosen id and closes', async () => {
    await make({ modelValue: 1 })
    await wrapper!.find('button').trigger('click')
    await nextTick()
    const field = document.querySelector<HTMLInputElement>('input[placeholder="Search..."]')!
    expect(document.activeElement).toBe(field)
    expect(items()).toHaveLength(3)
    expect(items()[0]!.getAttribute('aria-selected')).toBe('true')
    // No prices yet: zeros and a dash.
    expect(items()[0]!.textContent!.replace(/\s+/g, '')).toContain('Bid0.00000Sprd-Ask0.00000')

    for (const [text, count] of [['usd', 2], ['GERMANY', 1], ['dax', 1], ['zzz', 0]] as const) {
      field.value = text
      field.dispatchEvent(new Event('input'))
      await nextTick()
      expect(items()).toHaveLength(count)
    }
    expect(dropdown()!.textContent).toContain('No results')

    field.value = 'gold'
    field.dispatchEvent(new Event('input'))
    await nextTick()
    ;(items()[0] as HTMLElement).click()
    await nextTick()
    expect(wrapper!.emitted('update:modelValue')).toEqual([[2]])
    expect(dropdown()).toBeNull()
    // A dock widget has no bound value: it keeps its own choice.
    expect(wrapper!.text()).toContain('Gold')
  })

  it('empties the filter on opening and closes on a press outside', async () => {
    await make()
    await wrapper!.find('button').trigger('click')
    await nextTick()
    const field = document.querySelector<HTMLInputElement>('input[placeholder="Search..."]')!
    field.value = 'dax'
    field.dispatchEvent(new Event('input'))
    await nextTick()
    dropdown()!.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(dropdown()).not.toBeNull()
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await nextTick()
    expect(dropdown()).toBeNull()
    await wrapper!.find('button').trigger('click')
    await nextTick()
    expect(document.querySelector<HTMLInputElement>('input[placeholder="Search..."]')!.value).toBe('')
    expect(items()).toHaveLength(3)
  })
})
