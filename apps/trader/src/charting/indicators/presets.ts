/** A chart's switchable indicator; every chart gets its own copies. */
export interface IndicatorPreset {
  id: string
  name: string
  description: string
  enabled: boolean
  type: string
  /** What applying returned: a series, a record of series or an overlay; none while off. */
  instance: unknown
  options: Record<string, unknown>
}

type Seed = Omit<IndicatorPreset, 'enabled' | 'instance'>

const OVERLAY: readonly Seed[] = [
  { id: 'sma20', name: 'SMA (20)', description: 'Media Móvil Simple', type: 'sma', options: { period: 20, color: '#2196F3', lineWidth: 2 } },
  { id: 'ema12', name: 'EMA (12)', description: 'Media Móvil Exponencial', type: 'ema', options: { period: 12, color: '#4CAF50', lineWidth: 2 } },
  { id: 'wma20', name: 'WMA (20)', description: 'Media Móvil Ponderada', type: 'wma', options: { period: 20, color: '#9C27B0', lineWidth: 2 } },
  { id: 'bollinger', name: 'Bollinger Bands', description: 'Bandas de Bollinger', type: 'bollinger', options: { period: 20, stdDev: 2 } },
  {
    id: 'sessions',
    name: 'Trading Sessions',
    description: 'Forex Trading Sessions Overlay',
    type: 'sessions',
    options: { showAsian: true, showEuropean: true, showNorthAmerican: true },
  },
]

const PANEL: readonly Seed[] = [
  { id: 'rsi', name: 'RSI (14)', description: 'Índice de Fuerza Relativa (Overlay)', type: 'rsi', options: { period: 14, color: '#E91E63', lineWidth: 2 } },
  {
    id: 'macd',
    name: 'MACD',
    description: 'Convergencia/Divergencia (Overlay)',
    type: 'macd',
    options: { fastPeriod: 12, slowPeriod: 26, signalPeriod: 9 },
  },
  { id: 'stochastic', name: 'Stochastic', description: 'Oscilador Estocástico (Overlay)', type: 'stochastic', options: { kPeriod: 14, dPeriod: 3 } },
  { id: 'atr', name: 'ATR (14)', description: 'Rango Verdadero Promedio (Overlay)', type: 'atr', options: { period: 14, color: '#00BCD4', lineWidth: 2 } },
  { id: 'volume', name: 'Volume', description: 'Volumen de Trading (Overlay)', type: 'volume', options: { colorUp: '#26a69a', colorDown: '#ef5350' } },
  { id: 'obv', name: 'OBV', description: 'On-Balance Volume (Overlay)', type: 'obv', options: { color: '#673AB7', lineWidth: 2 } },
  {
    id: 'volumeProfile',
    name: 'Volume Profile',
    description: 'Volume distribution by price level',
    type: 'volumeProfile',
    options: { rowSize: 24, width: 15 },
  },
]

const fresh = (seeds: readonly Seed[]): IndicatorPreset[] =>
  seeds.map((s) => ({ ...s, options: { ...s.options }, enabled: false, instance: null }))

export const createOverlayPresets = () => fresh(OVERLAY)
export const createPanelPresets = () => fresh(PANEL)

/** Types drawn below the candles in a pane of their own. */
export const PANE_TYPES: ReadonlySet<string> = new Set(['rsi', 'macd', 'stochastic', 'atr', 'volume', 'obv'])

/** A preset as templates and chart synchronisation carry it. */
export interface SerializedIndicator {
  type: string
  enabled: boolean
  options: Record<string, unknown>
}

export function serializePreset(p: IndicatorPreset): SerializedIndicator {
  const o = p.options
  const options: Record<string, unknown> = {}
  for (const [k, v] of Object.entries({ period: o.period, color: o.color, lineWidth: o.lineWidth, ...o })) if (v !== undefined && v !== null) options[k] = v
  return { type: p.type, enabled: true, options }
}
