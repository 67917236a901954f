import type { CloseAllPnl, CloseAllResult, TrailingDistanceType } from './orderStore'

export interface TrailingLimits {
  step: number
  min: number
  max: number
  unit: string
  hint: string
  presets: { label: string; value: number }[]
}

export const TRAILING_LIMITS: Record<TrailingDistanceType, TrailingLimits> = {
  pips: {
    step: 1, min: 1, max: 500, unit: '(pips)',
    hint: 'Distancia en pips del mejor precio alcanzado',
    presets: [{ label: '10 pips', value: 10 }, { label: '20 pips', value: 20 }, { label: '50 pips', value: 50 }],
  },
  price: {
    step: 0.01, min: 0.01, max: 10000, unit: '(USD)',
    hint: 'Distancia en precio del mejor precio alcanzado',
    presets: [{ label: '$0.50', value: 0.5 }, { label: '$1.00', value: 1 }, { label: '$5.00', value: 5 }],
  },
}

export const DEFAULT_TRAILING_PIPS = 20

const CLOSE_ALL_LABELS = { all: 'todas las posiciones', positive: 'ganadoras', negative: 'perdedoras' } as const

export const closeAllLabel = (pnl?: CloseAllPnl): string => CLOSE_ALL_LABELS[pnl ?? 'all']

export type ToastLevel = 'info' | 'warn' | 'success'

/** The one toast that reports a close-all answer. */
export function closeAllOutcome(result: CloseAllResult | null | undefined, pnl?: CloseAllPnl): { level: ToastLevel; message: string } {
  const label = closeAllLabel(pnl)
  const total = Number(result?.total ?? 0)
  const failed = Number(result?.total_failed ?? 0)
  if (total === 0 && failed === 0) return { level: 'info', message: `No hay ${label} para cerrar` }
  if (failed > 0) return { level: 'warn', message: `Se cerraron ${total} ${label}, ${failed} fallaron` }
  return { level: 'success', message: `Cerrando ${total} ${label}…` }
}

/** The message of a failure as the toasts show it, or the fallback. */
export const failureText = (e: unknown, fallback: string): string => {
  const m = e instanceof Error ? e.message : typeof e === 'string' ? e : (e as { message?: unknown } | null)?.message
  return m ? String(m) : fallback
}

/** SL/TP announced on the bus for a position, shown until its live record changes. */
export interface AnnouncedSlTp {
  record: unknown
  sl?: unknown
  tp?: unknown
}

/** The announcement after an event: values left out keep what was announced for the same record. */
export function announceSlTp(prev: AnnouncedSlTp | undefined, record: unknown, event: { stopLoss?: unknown; takeProfit?: unknown }): AnnouncedSlTp {
  const kept = prev?.record === record ? prev : undefined
  return { record, sl: event.stopLoss ?? kept?.sl, tp: event.takeProfit ?? kept?.tp }
}

export function shownSlTp<R extends { sl: unknown; tp: unknown; original: unknown }>(row: R, announced: AnnouncedSlTp | undefined): R {
  if (!announced || announced.record !== row.original) return row
  return { ...row, sl: announced.sl ?? row.sl, tp: announced.tp ?? row.tp }
}
