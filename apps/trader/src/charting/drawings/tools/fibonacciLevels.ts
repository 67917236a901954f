export interface FibRatio {
  ratio: number
  label: string
}

export const STANDARD_FIB_RATIOS: readonly FibRatio[] = Object.freeze([
  { ratio: 0, label: '0.0%' },
  { ratio: 0.236, label: '23.6%' },
  { ratio: 0.382, label: '38.2%' },
  { ratio: 0.5, label: '50.0%' },
  { ratio: 0.618, label: '61.8%' },
  { ratio: 0.786, label: '78.6%' },
  { ratio: 1, label: '100.0%' },
])

export const EXTENDED_FIB_RATIOS: readonly FibRatio[] = Object.freeze([
  ...STANDARD_FIB_RATIOS,
  { ratio: 1.272, label: '127.2%' },
  { ratio: 1.414, label: '141.4%' },
  { ratio: 1.618, label: '161.8%' },
  { ratio: 2, label: '200.0%' },
  { ratio: 2.618, label: '261.8%' },
])

export const RETRACEMENT_LEVEL_COLORS: Readonly<Record<string, string>> = Object.freeze({
  '0': '#787b86',
  '0.236': '#f23645',
  '0.382': '#ff9800',
  '0.5': '#2196f3',
  '0.618': '#4caf50',
  '0.786': '#9c27b0',
  '1': '#787b86',
})

/** A level of the extension and the fan: its ratio, colour and label. */
export interface FibLevel {
  level: number
  color: string
  label: string
}

export const EXTENSION_LEVELS: readonly FibLevel[] = Object.freeze([
  { level: 0, color: '#787B86', label: '0%' },
  { level: 0.618, color: '#2962FF', label: '61.8%' },
  { level: 1, color: '#787B86', label: '100%' },
  { level: 1.618, color: '#F23645', label: '161.8%' },
  { level: 2.618, color: '#9C27B0', label: '261.8%' },
])

export const FAN_LEVELS: readonly FibLevel[] = Object.freeze([
  { level: 0.382, color: '#787B86', label: '38.2%' },
  { level: 0.5, color: '#9598A1', label: '50%' },
  { level: 0.618, color: '#787B86', label: '61.8%' },
])

/** Levels read from saved data; entries that are not levels are left out. */
export function readLevels(value: unknown): FibLevel[] | undefined {
  if (!Array.isArray(value)) return undefined
  const out = value
    .filter((l) => l && typeof l === 'object' && Number.isFinite((l as FibLevel).level))
    .map((l) => ({ level: Number(l.level), color: String(l.color ?? '#787B86'), label: String(l.label ?? '') }))
  return out
}

export function copyLevels(levels: readonly FibLevel[]): FibLevel[] {
  return levels.map((l) => ({ ...l }))
}
