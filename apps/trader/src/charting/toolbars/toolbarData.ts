import {
  BarChart3, Hash, Minus, MousePointerClick, PenLine, Shapes, Target, TrendingUp, Volume2, Activity,
} from 'lucide-vue-next'
import type { IconDefinition } from '@/kit'
import { INDICATORS, indicatorEntriesIn, type IndicatorCatalogueEntry } from '../indicators'
import { drawingToolsIn, type DrawingToolEntry } from '../drawings'

export interface TimeframeOption {
  id: string
  label: string
  seconds: number
}

/** The chart timeframes the pickers offer (the minimap shares them). */
export const TIMEFRAMES: readonly TimeframeOption[] = Object.freeze([
  { id: '1m', label: '1m', seconds: 60 },
  { id: '5m', label: '5m', seconds: 300 },
  { id: '15m', label: '15m', seconds: 900 },
  { id: '1h', label: '1H', seconds: 3600 },
  { id: '4h', label: '4H', seconds: 14400 },
  { id: '1d', label: '1D', seconds: 86400 },
])

const QUICK_ACCESS = ['1m', '5m', '15m', '1h', '4h', '1d']

/** The timeframe picker's groups; an empty group is left out. */
export function timeframeGroups(list: readonly TimeframeOption[] = TIMEFRAMES): { title: string; items: TimeframeOption[] }[] {
  const ending = (...ends: string[]) => list.filter((t) => ends.some((e) => t.id.endsWith(e)))
  return [
    { title: 'Quick Access', items: QUICK_ACCESS.map((id) => list.find((t) => t.id === id)).filter((t): t is TimeframeOption => !!t) },
    { title: 'Minutes', items: ending('m').filter((t) => !t.id.endsWith('M')) },
    { title: 'Hours', items: ending('h') },
    { title: 'Days & More', items: ending('d', 'w', 'M') },
  ].filter((g) => g.items.length > 0)
}

export type ToolbarEntry = IndicatorCatalogueEntry | DrawingToolEntry

export interface ToolbarCategory {
  id: string
  tooltip: string
  header: string
  icon: IconDefinition
  entries: ToolbarEntry[]
}

/** The side toolbar's flyouts, in order. */
export const TOOLBAR_CATEGORIES: readonly ToolbarCategory[] = Object.freeze([
  { id: 'trend', tooltip: 'Trend Indicators', header: 'Trend Indicators', icon: TrendingUp, entries: indicatorEntriesIn('trend') },
  { id: 'momentum', tooltip: 'Momentum Indicators', header: 'Momentum', icon: Activity, entries: indicatorEntriesIn('momentum') },
  { id: 'volatility', tooltip: 'Volatility Indicators', header: 'Volatility', icon: BarChart3, entries: indicatorEntriesIn('volatility') },
  { id: 'volume', tooltip: 'Volume Indicators', header: 'Volume', icon: Volume2, entries: indicatorEntriesIn('volume') },
  { id: 'trading', tooltip: 'Trading Tools', header: 'Trading', icon: Target, entries: drawingToolsIn('trading') },
  { id: 'fibonacci', tooltip: 'Fibonacci Tools', header: 'Fibonacci', icon: Hash, entries: drawingToolsIn('fibonacci') },
  { id: 'lines', tooltip: 'Line Tools', header: 'Lines', icon: Minus, entries: drawingToolsIn('line') },
  { id: 'shapes', tooltip: 'Shape Tools', header: 'Shapes', icon: Shapes, entries: drawingToolsIn('shape') },
  { id: 'annotations', tooltip: 'Annotation Tools', header: 'Annotations', icon: PenLine, entries: drawingToolsIn('annotation') },
])

export const POINTER_ICON = MousePointerClick

/** The brush as the side toolbar's brush button sends it. */
export const BRUSH_TOOL = Object.freeze({ toolId: 'brush', toolName: 'Brush', apiFunction: 'activateBrush', category: 'annotations' })

export interface IndicatorChip {
  id: string
  name: string
  description: string
  group: 'overlay' | 'panel'
  enabled: boolean
}

/** The top toolbar's indicator chips, overlays first; all off until a chart reports. */
export const indicatorChips = (): IndicatorChip[] =>
  (['overlay', 'panel'] as const).flatMap((group) =>
    INDICATORS.filter((d) => d.preset.list === group).map((d) => ({ id: d.id, name: d.name, description: d.chipDescription ?? d.description, group, enabled: false })),
  )

/** Ids of the indicators a "chart:indicators-status" names as active. */
export function activeIndicatorIds(payload: { activeIndicators?: unknown } | undefined): Set<string> {
  const list = Array.isArray(payload?.activeIndicators) ? payload.activeIndicators : []
  return new Set(list.map((a) => (typeof a === 'string' ? a : (a as { id?: unknown; type?: unknown })?.id ?? (a as { type?: unknown })?.type)).filter((id): id is string => typeof id === 'string'))
}

/** A chart id belongs to the workspace whose block of 100 ids starts at `base`. */
export const inWorkspace = (chartId: unknown, base: number) => {
  const offset = Number(chartId) - base
  return Number.isInteger(offset) && offset >= 0 && offset <= 99
}

export const AVATAR_PALETTE = Object.freeze(['#3B82F6', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6', '#EC4899', '#14B8A6', '#F97316', '#6366F1', '#84CC16'])

export function avatarColor(code: string): string {
  let sum = 0
  for (let i = 0; i < code.length; i++) sum += code.charCodeAt(i)
  return AVATAR_PALETTE[sum % AVATAR_PALETTE.length]!
}

export function volumeText(volume: number | null | undefined): string {
  const v = Number(volume)
  if (!volume || !Number.isFinite(v)) return '0'
  if (v >= 1_000_000) return `${(v / 1_000_000).toFixed(2)}M`
  if (v >= 1_000) return `${(v / 1_000).toFixed(2)}K`
  return String(Math.round(v))
}

export const changeText = (percent: number) => `${percent > 0 ? '+' : ''}${percent.toFixed(2)}%`

/** Below the trigger when `need` px are free there or more is free below than above. */
export const opensBelow = (below: number, above: number, need: number) => below >= need || below > above

export interface SelectorSymbol {
  id: number
  code: string
  name: string
  description: string
  digits?: number
  isDefault?: boolean
  isDefaultFavorite?: boolean
}

export type SelectorTab = 'favorites' | 'all' | 'default'

/** A favourite the account chose: defaults are favourites anyway and are not listed as such. */
export const isOwnFavorite = (s: SelectorSymbol, favoriteIds: ReadonlySet<number>) => favoriteIds.has(s.id) && !s.isDefault && !s.isDefaultFavorite

/** The rows of a tab, filtered by code or name (ignoring case). */
export function selectorRows(source: readonly SelectorSymbol[], tab: SelectorTab, favoriteIds: ReadonlySet<number>, search: string): SelectorSymbol[] {
  let list: SelectorSymbol[]
  if (tab === 'favorites') list = source.filter((s) => isOwnFavorite(s, favoriteIds))
  else if (tab === 'default') list = source.filter((s) => s.isDefault)
  else {
    const rank = (s: SelectorSymbol) => (s.isDefault ? 0 : favoriteIds.has(s.id) ? 1 : 2)
    list = [...source].sort((a, b) => rank(a) - rank(b))
  }
  const q = search.trim().toLowerCase()
  return q ? list.filter((s) => s.code.toLowerCase().includes(q) || s.name.toLowerCase().includes(q)) : list
}
