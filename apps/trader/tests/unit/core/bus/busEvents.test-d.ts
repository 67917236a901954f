// Type tests, read by the type check only: it fails as soon as one of the
// marked lines stops being an error.
import { bus, createCrossBus } from '@/core'

export function refusedByTheTypeCheck(): void {
  // @ts-expect-error an event nobody declared
  bus.emit('chart:selectd', { chartId: 1 })
  // @ts-expect-error a payload of the wrong shape
  bus.emit('chart:selected', { chartId: '1' })
  // @ts-expect-error a payload left out where one is due
  bus.emit('position:closed')
  // @ts-expect-error a listener for an event nobody declared
  bus.on('position:close', () => {})
  // @ts-expect-error a listener that expects another payload
  bus.on('report:open', (p: { chartId: number }) => p.chartId)
  // @ts-expect-error a handler map with a name nobody declared
  bus.onEach({ 'chart:selectd': () => {} })
  // @ts-expect-error a bridged name nobody declared
  createCrossBus(['account:connectt'])
}
