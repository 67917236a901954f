// Geometry of the elastic bar slider.

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

/** Index of the bar that stands for the value. */
export function valueBarIndex(value: number, min: number, max: number, barCount: number): number {
  if (max <= min) return 0
  return Math.round(((value - min) / (max - min)) * (barCount - 1))
}

/** Height factor of a bar `distance` bars from the wave's centre. */
export function waveFactor(distance: number, radius: number, intensity: number): number {
  if (distance >= radius) return 1
  return 1 - (intensity * (Math.cos((Math.PI * distance) / radius) + 1)) / 2
}

/** Fraction 0..1 of the pointer across the track, inside its side spacing. */
export function pointerFraction(x: number, trackWidth: number, sidePadding: number): number {
  const inner = trackWidth - 2 * sidePadding
  return inner > 0 ? clamp((x - sidePadding) / inner, 0, 1) : 0
}

export interface ElasticSize {
  collapsed: number
  expanded: number
  gap: number
  padding: number
  radius: number
  text: string
}

export const elasticSizes: Record<'sm' | 'md' | 'lg', ElasticSize> = {
  sm: { collapsed: 32, expanded: 56, gap: 2, padding: 10, radius: 1.5, text: 'text-xs' },
  md: { collapsed: 40, expanded: 72, gap: 2.5, padding: 14, radius: 2, text: 'text-sm' },
  lg: { collapsed: 52, expanded: 96, gap: 3, padding: 18, radius: 2.5, text: 'text-base' },
}
