import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import BrokerSearch from '@/core/login/BrokerSearch.vue'
import BrokerSpotlight from '@/core/login/BrokerSpotlight.vue'
import { crmClient } from '@/core/api/crmClient'
import { useBrokerStore } from '@/core/stores/broker'

const DEMO = { uuid: 'u1', name: 'Local Demo', logo: '', slogan: 'Practice', server: 'localhost:8080', tags: ['demo'] }
const OTHER = { uuid: 'u2', name: 'Lochness FX', logo: '', slogan: '', server: 'fx.example', tags: [] }

let request: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  request = vi.spyOn(crmClient, 'request').mockResolvedValue({ data: [DEMO, OTHER] } as never)
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const searched = () => request.mock.calls.map(([req]: unknown[]) => (req as { params: { search: string; limit: number } }).params)

describe('BrokerSearch timing', () => {
  it('asks for more below 3 characters and sends nothing', async () => {
    const w = mount(BrokerSearch)
    expect(w.text()).toContain('Type a broker name to search')
    await w.find('input').setValue('lo')
    expect(w.text()).toContain('Keep typing…')
    await vi.advanceTimersByTimeAsync(2000)
    expect(request).not.toHaveBeenCalled()
  })

  it('sends one search 400 ms after the last change, with only the last text', async () => {
    const w = mount(BrokerSearch)
    const store = useBrokerStore()
    const input = w.find('input')
    await input.setValue('loc')
    expect(store.loading).toBe(true)
    await vi.advanceTimersByTimeAsync(300)
    await input.setValue('loca')
    await vi.advanceTimersByTimeAsync(399)
    expect(request).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(searched()).toEqual([{ search: 'loca', limit: 10 }])
    expect(store.loading).toBe(false)
    expect(w.findAll('[data-testid="broker-entry"]')).toHaveLength(2)
    expect((input.element as HTMLInputElement).disabled).toBe(false)
  })

  it('clears the results when the text gets short again, and a pick selects the broker', async () => {
    const w = mount(BrokerSearch)
    const store = useBrokerStore()
    await w.find('input').setValue('loc')
    await vi.advanceTimersByTimeAsync(400)
    await flushPromises()
    await w.findAll('[data-testid="broker-entry"]')[0].trigger('keydown', { key: 'Enter' })
    expect(store.selectedBroker).toEqual(DEMO)
    await w.find('input').setValue('lo')
    expect(store.brokers).toEqual([])
    expect(store.loading).toBe(false)
  })

  it('shows the no-results line once a search found nothing', async () => {
    request.mockResolvedValue({ data: [] } as never)
    const w = mount(BrokerSearch)
    await w.find('input').setValue('zzz')
    await vi.advanceTimersByTimeAsync(400)
    await flushPromises()
    expect(w.text()).toContain('No results for "zzz"')
  })

  it('a failed search shows no results and keeps the message', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    request.mockRejectedValue(Object.assign(new Error('Request failed with status code 503'), { body: { message: 'directory down' } }))
    const w = mount(BrokerSearch)
    await w.find('input').setValue('loc')
    await vi.advanceTimersByTimeAsync(400)
    await flushPromises()
    const store = useBrokerStore()
    expect(store.error).toBe('directory down')
    expect(store.brokers).toEqual([])
  })
})

describe('BrokerSpotlight keys', () => {
  it('moves the highlight with wrapping, selects with Enter and closes', async () => {
    const w = mount(BrokerSpotlight, { props: { isOpen: true }, attachTo: document.body })
    await nextTick()
    const input = document.body.querySelector<HTMLInputElement>('[data-testid="broker-spotlight"] input')!
    input.value = 'loc'
    input.dispatchEvent(new Event('input'))
    await vi.advanceTimersByTimeAsync(400)
    await flushPromises()
    const key = async (k: string) => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }))
      await nextTick()
    }
    const highlighted = () => document.body.querySelector('[aria-selected="true"]')?.textContent
    expect(highlighted()).toContain('Local Demo')
    await key('ArrowUp')
    expect(highlighted()).toContain('Lochness FX')
    await key('ArrowDown')
    expect(highlighted()).toContain('Local Demo')
    await key('ArrowDown')
    await key('Enter')
    expect(w.emitted('select')).toEqual([[OTHER]])
    expect(w.emitted('close')).toHaveLength(1)
    expect(useBrokerStore().brokers).toEqual([])
    w.unmount()
  })

  it('Escape closes and clears', async () => {
    const w = mount(BrokerSpotlight, { props: { isOpen: true }, attachTo: document.body })
    await nextTick()
    const input = document.body.querySelector<HTMLInputElement>('[data-testid="broker-spotlight"] input')!
    input.value = 'lo'
    input.dispatchEvent(new Event('input'))
    await nextTick()
    expect(document.body.textContent).toContain('Keep typing...')
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(w.emitted('close')).toHaveLength(1)
    w.unmount()
  })
})
