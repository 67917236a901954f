import { Rows3 as icon } from 'lucide-vue-next'
import { createVolumeProfileIndicator, VolumeProfileOverlay } from '../../overlays'
import { defineIndicator, numberField } from '../definition'

export const volumeProfileIndicator = defineIndicator({
  id: 'volumeProfile',
  name: 'Volume Profile',
  description: 'Volume distribution by price level',
  category: 'volume',
  apiFunction: 'createVolumeProfileIndicator',
  icon,
  preset: { list: 'panel', id: 'volumeProfile', name: 'Volume Profile', description: 'Volume distribution by price level' },
  fields: [
    numberField('rowSize', 'Row Size', 24, 10, 100, { hint: 'Number of price levels to display' }),
    numberField('width', 'Width', 15, 5, 50, { hint: 'Width of the profile bars' }),
  ],
  apply: ({ source, chart, candles }, options) => {
    const profile = createVolumeProfileIndicator(chart, source, { rowSize: 24, width: 15, ...options })
    profile.setVolumeData(candles().map((x) => ({ time: x.ts / 1000, volume: Number(x.v ?? 1) })))
    return profile
  },
  // Its volumes are its own: each candle's goes in as it changes.
  track: (profile, time, volume) => {
    if (profile instanceof VolumeProfileOverlay) profile.addVolumeData(time, volume)
  },
})
