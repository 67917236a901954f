// Colour stops of the gradient text.

export const gradientPresets = {
  aurora: ['#6366f1', '#8b5cf6', '#ec4899'],
  sunset: ['#f97316', '#ef4444', '#ec4899'],
  ocean: ['#06b6d4', '#3b82f6', '#8b5cf6'],
  candy: ['#f472b6', '#fb923c', '#fbbf24'],
  neon: ['#22d3ee', '#a855f7', '#f43f5e'],
} as const

export type GradientPreset = keyof typeof gradientPresets

/** Own colours when either end is given (a missing end is black), else the preset's. */
export function gradientStops(o: { preset?: GradientPreset; from?: string; via?: string; to?: string }): string[] {
  if (o.from || o.to) return [o.from || '#000', ...(o.via ? [o.via] : []), o.to || '#000']
  return [...(gradientPresets[o.preset ?? 'aurora'] ?? gradientPresets.aurora)]
}
