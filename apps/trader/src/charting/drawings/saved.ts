import type { SerializedDrawing } from './DrawingTool'
import { isPipConfig, type PipConfig } from './geometry'
import { asDrawingTime, type DrawingPoint } from './scale'

// Saved styles are outside data: they never reach callbacks, ids or placement.
const NOT_STYLE = new Set(['id', 'interactive', 'onUpdate', 'onRemove', 'onComplete', 'onTextChange', 'register', 'drawingMode'])

/** A saved drawing as a tool's `restore` reads it. */
export interface SavedDrawing {
  /** The saved style fields and the drawing's id, to spread into the tool's options. */
  readonly common: { readonly id?: string }
  /** The saved style fields alone. */
  readonly style: Record<string, unknown>
  readonly extra: Record<string, unknown>
  /** Point k: a missing time is null, a missing or non-numeric price 0. */
  point(k: number): DrawingPoint
  points(): DrawingPoint[]
  /** A finite number of `extra`, else null. */
  number(key: string): number | null
  /** A text of `extra`, else undefined. */
  text(key: string): string | undefined
  readonly pipConfig: PipConfig | undefined
}

export const isColorMap = (v: unknown): v is Record<string, string> =>
  !!v && typeof v === 'object' && !Array.isArray(v) && Object.values(v).every((c) => typeof c === 'string')

export function readSaved(data: SerializedDrawing): SavedDrawing {
  const style: Record<string, unknown> = {}
  const raw = data.style && typeof data.style === 'object' ? data.style : {}
  for (const [k, v] of Object.entries(raw)) if (!NOT_STYLE.has(k) && typeof v !== 'function') style[k] = v
  const extra = (data.extra ?? {}) as Record<string, unknown>
  const id = typeof data.id === 'string' && data.id !== '' ? data.id : undefined
  const point = (k: number): DrawingPoint => {
    const p = (data.points ?? [])[k] as Partial<DrawingPoint> | undefined
    const price = Number(p?.price)
    return { time: asDrawingTime(p?.time), price: Number.isFinite(price) ? price : 0 }
  }
  return {
    common: { ...style, id },
    style,
    extra,
    point,
    points: () => (data.points ?? []).map((_, k) => point(k)),
    number: (key) => {
      const v = extra[key]
      return typeof v === 'number' && Number.isFinite(v) ? v : null
    },
    text: (key) => (typeof extra[key] === 'string' ? (extra[key] as string) : undefined),
    pipConfig: isPipConfig(extra.pipConfig) ? extra.pipConfig : undefined,
  }
}
