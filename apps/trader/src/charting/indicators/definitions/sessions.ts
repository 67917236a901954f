import { Clock as icon } from 'lucide-vue-next'
import { createTradingSessionsIndicator } from '../../overlays'
import { checkField, defineIndicator } from '../definition'

/** Time between taking the sessions down and putting them back after a settings change. */
export const SESSIONS_REBUILD_MS = 150

export const sessionsIndicator = defineIndicator({
  id: 'sessions',
  name: 'Trading Sessions',
  description: 'Forex trading sessions overlay',
  chipDescription: 'Forex Trading Sessions',
  category: 'trend',
  apiFunction: 'createTradingSessionsIndicator',
  icon,
  preset: { list: 'overlay', id: 'sessions', name: 'Trading Sessions', description: 'Forex Trading Sessions Overlay' },
  fields: [checkField('showAsian', 'Show Asian Session'), checkField('showEuropean', 'Show European Session'), checkField('showNorthAmerican', 'Show North American Session')],
  rebuildAfterMs: SESSIONS_REBUILD_MS,
  apply: ({ source, chart }, options) =>
    createTradingSessionsIndicator(chart, source, { showAsian: true, showEuropean: true, showNorthAmerican: true, ...options }),
})
