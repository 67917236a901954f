export interface Pixel {
  x: number
  y: number
}

/** Distance from a point to the segment a-b (a zero-length segment is its start point). */
export function distanceToSegment(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax
  const dy = by - ay
  const len2 = dx * dx + dy * dy
  if (len2 === 0) return Math.hypot(px - ax, py - ay)
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len2))
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy))
}

export function near(a: Pixel | null, x: number, y: number, radius: number): boolean {
  return a !== null && Math.hypot(a.x - x, a.y - y) <= radius
}

/** Within `radius` in both directions (a square around the point). */
export function nearBox(a: Pixel | null, x: number, y: number, radius: number): boolean {
  return a !== null && Math.abs(a.x - x) <= radius && Math.abs(a.y - y) <= radius
}

export interface PipConfig {
  pipValue: number
  decimals: number
}

/** The pip of a price quoted with `decimals` digits after the point. */
export function pipConfigFromDigits(decimals: number): PipConfig {
  const d = Math.max(0, Math.floor(Number.isFinite(decimals) ? decimals : 0))
  return { pipValue: d >= 5 ? 0.00001 : [1, 0.1, 0.01, 0.001, 0.0001][d], decimals: d }
}

/** The pip implied by how many decimals a price is written with; non-numbers count pips of 0.1. */
export function pipConfigFromPrice(price: unknown): PipConfig {
  if (typeof price !== 'number' || !Number.isFinite(price)) return { pipValue: 0.1, decimals: 1 }
  const text = String(price)
  const exp = /e-(\d+)$/.exec(text)
  if (exp) return pipConfigFromDigits(Number(exp[1]) + ((text.split('e')[0].split('.')[1] ?? '').length))
  return pipConfigFromDigits((text.split('.')[1] ?? '').length)
}

export function isPipConfig(value: unknown): value is PipConfig {
  const v = value as PipConfig | null
  return !!v && typeof v === 'object' && Number.isFinite(v.pipValue) && v.pipValue > 0 && Number.isFinite(v.decimals)
}
