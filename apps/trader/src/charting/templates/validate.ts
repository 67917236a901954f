import { indicatorOf, type SerializedIndicator } from '../indicators'
import type { SerializedDrawing } from '../drawings'
import { TEMPLATE_TIMEFRAMES, type ChartTemplateData } from './types'

// Templates come from the server and sync messages from other windows: what a
// chart is handed is read here, not trusted as sent.

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const JPEG_DATA_URL = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/

/** An indicator of a known type whose numeric settings lie within their bounds, else null. */
export function readIndicator(raw: unknown): SerializedIndicator | null {
  if (!isObject(raw) || typeof raw.type !== 'string') return null
  const indicator = indicatorOf(raw.type)
  if (!indicator) return null
  const options = isObject(raw.options) ? { ...raw.options } : {}
  for (const f of indicator.fields) {
    if (f.kind !== 'number' || !(f.key in options)) continue
    const v = options[f.key]
    if (typeof v !== 'number' || !Number.isFinite(v) || v < f.min || v > f.max) return null
  }
  return { type: raw.type, enabled: raw.enabled !== false, options }
}

/** A drawing with a type and finite points (a time may be unset), else null. */
export function readDrawing(raw: unknown): SerializedDrawing | null {
  if (!isObject(raw) || typeof raw.type !== 'string' || raw.type === '' || !Array.isArray(raw.points)) return null
  for (const p of raw.points) {
    if (!isObject(p) || typeof p.price !== 'number' || !Number.isFinite(p.price)) return null
    if (p.time !== null && p.time !== undefined && !(typeof p.time === 'number' && Number.isFinite(p.time))) return null
  }
  if (raw.id !== undefined && typeof raw.id !== 'string') return null
  return {
    ...(raw.id === undefined ? {} : { id: raw.id as string }),
    type: raw.type,
    points: raw.points as SerializedDrawing['points'],
    style: isObject(raw.style) ? raw.style : {},
    ...(isObject(raw.extra) ? { extra: raw.extra } : {}),
  }
}

export const isTimeframe = (v: unknown): v is string => typeof v === 'string' && TEMPLATE_TIMEFRAMES.includes(v)

/** A saved chart state with only its sound parts, or null when it is none. */
export function readTemplateData(raw: unknown): ChartTemplateData | null {
  if (!isObject(raw) || raw.version !== 1) return null
  const list = <T>(v: unknown, read: (x: unknown) => T | null): T[] =>
    (Array.isArray(v) ? v : []).map(read).filter((x): x is T => x !== null)
  const settings = isObject(raw.settings) ? raw.settings : {}
  const data: ChartTemplateData = {
    version: 1,
    indicators: list(raw.indicators, readIndicator),
    drawings: list(raw.drawings, readDrawing),
    settings: { chartType: 'candlestick', timeframe: isTimeframe(settings.timeframe) ? settings.timeframe : '', gridVisible: true, theme: 'dark' },
  }
  if (typeof raw.preview === 'string' && JPEG_DATA_URL.test(raw.preview)) data.preview = raw.preview
  return data
}
