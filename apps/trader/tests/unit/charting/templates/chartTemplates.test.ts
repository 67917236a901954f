import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { bus } from '@/core'
import { useChartTemplates } from '@/charting/templates'
import { startPeer, type Seen } from '../../core/support/httpPeer'
import { freshStores } from '../../trading/book/support'

const record = (id: number, symbol: string, isDefault = false) => ({
  id, name: `T${id}`, symbol, timeframe: '1m', is_default: isDefault, updated_at: '2026-01-01T00:00:00.000Z',
  template_data: { version: 1, indicators: [], drawings: [], settings: { timeframe: '1m' } },
})

let peer: Awaited<ReturnType<typeof startPeer>>
const answer = (req: Seen) => {
  if (req.method === 'GET') {
    const symbol = new URL(req.url, 'http://x').searchParams.get('symbol')
    const all = [record(1, 'EURUSD', true), record(2, 'EURUSD'), record(3, 'GBPUSD', true)]
    return { body: { data: all.filter((t) => !symbol || t.symbol === symbol) } }
  }
  return { body: { data: { ok: true } } }
}
beforeAll(async () => {
  peer = await startPeer(answer)
})
afterAll(() => peer.close())

describe('the window\'s chart templates', () => {
  const t = useChartTemplates()
  afterEach(() => {
    t.setActiveTemplate(null)
    t.stopAutoSave()
    vi.useRealTimers()
  })

  it('gives each fetch its own answer while the window keeps the last one', async () => {
    freshStores(peer.origin)
    const [eur, gbp] = await Promise.all([t.fetchTemplates('EURUSD'), t.fetchTemplates('GBPUSD')])
    expect(eur.map((x) => x.id)).toEqual([1, 2])
    expect(gbp.map((x) => x.id)).toEqual([3])
    expect(t.templates.value.map((x) => x.id)).toEqual(gbp.map((x) => x.id))
  })

  it('makes a template the default of its symbol only', async () => {
    freshStores(peer.origin)
    await t.fetchTemplates()
    expect(await t.setDefault(2)).toBe(true)
    expect(t.templates.value.map((x) => [x.id, x.is_default])).toEqual([[1, false], [2, true], [3, true]])
    const last = peer.seen.at(-1)!
    expect([last.method, new URL(last.url, 'http://x').pathname]).toEqual(['PATCH', '/app/charts/templates/2/default'])
  })

  it('saves the active template 5000 ms after the last change, and skips a chart that does not answer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const asked: unknown[] = []
    const onGet = (p: unknown) => asked.push(p)
    bus.on('chart:get-state', onGet)
    try {
      t.triggerAutoSave(7)
      vi.advanceTimersByTime(6000)
      expect(asked).toEqual([])

      t.setActiveTemplate(1)
      t.triggerAutoSave(7)
      vi.advanceTimersByTime(3000)
      t.triggerAutoSave(7)
      vi.advanceTimersByTime(4999)
      expect(asked).toEqual([])
      vi.advanceTimersByTime(1)
      expect(asked).toEqual([{ chartId: 7 }])
      expect(t.isSaving.value).toBe(true)
      const requests = peer.seen.length
      await vi.advanceTimersByTimeAsync(3000 + 800)
      expect(t.isSaving.value).toBe(false)
      expect(peer.seen.length).toBe(requests)
    } finally {
      bus.off('chart:get-state', onGet)
    }
  })
})
