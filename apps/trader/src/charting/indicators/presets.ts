import { INDICATORS } from './registry'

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

function fresh(list: 'overlay' | 'panel'): IndicatorPreset[] {
  return INDICATORS.filter((d) => d.preset.list === list).map((d) => ({
    id: d.preset.id,
    name: d.preset.name,
    description: d.preset.description,
    type: d.id,
    options: Object.fromEntries(d.fields.map((f) => [f.key, f.default])),
    enabled: false,
    instance: null,
  }))
}

export const createOverlayPresets = () => fresh('overlay')
export const createPanelPresets = () => fresh('panel')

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
