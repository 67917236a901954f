import type { IndicatorDefinition } from './definition'
import { atrIndicator } from './definitions/atr'
import { bollingerIndicator } from './definitions/bollinger'
import { emaIndicator } from './definitions/ema'
import { macdIndicator } from './definitions/macd'
import { obvIndicator } from './definitions/obv'
import { rsiIndicator } from './definitions/rsi'
import { sessionsIndicator } from './definitions/sessions'
import { smaIndicator } from './definitions/sma'
import { stochasticIndicator } from './definitions/stochastic'
import { volumeIndicator } from './definitions/volume'
import { volumeProfileIndicator } from './definitions/volumeProfile'
import { wmaIndicator } from './definitions/wma'

/** Every indicator, in the order the catalogue, the preset lists and the chips list them. */
export const INDICATORS: readonly IndicatorDefinition[] = Object.freeze([
  smaIndicator,
  emaIndicator,
  wmaIndicator,
  bollingerIndicator,
  sessionsIndicator,
  rsiIndicator,
  macdIndicator,
  stochasticIndicator,
  atrIndicator,
  volumeIndicator,
  obvIndicator,
  volumeProfileIndicator,
])

const byId = new Map(INDICATORS.map((d) => [d.id, d]))

/** The indicator of an id: a catalogue entry's, a preset's type, a saved entry's type. */
export function indicatorOf(id: string): IndicatorDefinition | undefined {
  return byId.get(id)
}

