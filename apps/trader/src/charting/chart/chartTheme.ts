import { CrosshairMode, type DeepPartial, type ChartOptions } from 'lightweight-charts'
import { pageLocale } from '@/kit'

interface Palette {
  background: string
  text: string
  grid: string
}

const DARK: Palette = { background: '#0F172A', text: '#94a3b8', grid: '#1e293b' }
const LIGHT: Palette = { background: '#F8FAFC', text: '#64748b', grid: '#e2e8f0' }

/** The chart's look for the current theme; the library's own logo stays off (the widget shows ours). */
export function chartAppearance(dark: boolean): DeepPartial<ChartOptions> {
  const p = dark ? DARK : LIGHT
  return {
    layout: { background: { color: p.background }, textColor: p.text, attributionLogo: false },
    grid: { vertLines: { color: p.grid }, horzLines: { color: p.grid } },
    timeScale: { borderColor: p.grid, timeVisible: true, secondsVisible: false },
    rightPriceScale: { borderColor: p.grid },
    crosshair: { mode: CrosshairMode.Normal },
    // The library reads the engine's language, which `Intl` may refuse.
    localization: { locale: pageLocale() },
  }
}

export const CANDLE_SERIES_OPTIONS = {
  upColor: '#26A69A',
  downColor: '#EF5350',
  borderVisible: false,
  wickUpColor: '#B0BEC5',
  wickDownColor: '#B0BEC5',
  lastValueVisible: true,
  priceLineVisible: false,
  priceFormat: { type: 'price' as const, precision: 2, minMove: 0.01 },
}

export const COUNTDOWN_LINE_COLOR = '#3b82f6'
