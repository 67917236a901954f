import { markRaw, type Component } from 'vue'
import { loginWidgets, type WidgetDefinition, type WidgetDescriptor } from '@/core'
import { tradingWidgets } from '@/trading'
import { chartingWidgets } from '@/charting'
import { placeholderWidget } from '@/workspace'
import { simulatorWidgets } from '@/simulator'
import { botsWidgets } from '@/bots'

// Every feature's widgets; each feature defines them next to its screens.
const FEATURE_WIDGETS: ReadonlyArray<readonly WidgetDefinition[]> = [
  loginWidgets,
  tradingWidgets,
  chartingWidgets,
  simulatorWidgets,
  botsWidgets,
]

// The order the workspace offers widgets in (its widget lists, the shortcut
// help). Widgets not named here follow in the order the features list them.
const OFFER_ORDER = [
  'marketWatch', 'symbolBook', 'navigator', 'dataWindow', 'trade', 'historical', 'tradingReport', 'dom',
  'traderPositions', 'terminalTrade', 'terminalJournal', 'terminalHistory', 'chart', 'multiChart', 'priceTicker',
  'orders', 'backtestingSessions', 'backtestingCreate', 'backtestingSession', 'replaySessions', 'replayCreate',
  'replaySession', 'simulatorPositions', 'priceAlerts', 'botsList', 'botEditor', 'botOutput',
]

// The order of the catalog, which a tab whose widget has no screen lists.
// Screens not named here follow in the order the features list them.
const CATALOG_ORDER = [
  'trade', 'historical', 'tradingReport', 'traderPositions', 'auth', 'symbolBook', 'symbolWithPrices', 'orders',
  'backtestingSessions', 'backtestingCreate', 'backtestingSession', 'replaySessions', 'replaySession',
  'simulatorPositions', 'priceAlerts', 'botsList', 'botEditor', 'botOutput',
]

export interface CollectedWidgets {
  registry: readonly WidgetDescriptor[]
  catalog: Readonly<Record<string, Component>>
}

// The named ids first, in the given order, then the rest in their own order.
function ordered<T extends { id: string }>(items: T[], order: readonly string[], missing: string): T[] {
  const byId = new Map(items.map((d) => [d.id, d]))
  const named = order.map((id) => {
    const item = byId.get(id)
    if (!item) throw new Error(`"${id}" ${missing}`)
    return item
  })
  const rest = items.filter((d) => !order.includes(d.id))
  return [...named, ...rest]
}

/** The registry (offered widgets) and the catalog (drawn widgets) of the features' definitions. */
export function collectWidgets(
  features: ReadonlyArray<readonly WidgetDefinition[]>,
  offerOrder: readonly string[] = [],
  catalogOrder: readonly string[] = [],
): CollectedWidgets {
  const all = features.flat()
  const seen = new Set<string>()
  for (const d of all) {
    if (seen.has(d.id)) throw new Error(`The widget "${d.id}" is defined twice`)
    seen.add(d.id)
  }

  const offered = all.filter((d): d is WidgetDescriptor & Pick<WidgetDefinition, 'component'> => d.title !== undefined)
  const registry = ordered(offered, offerOrder, 'is in the widget order but no feature offers it').map((d) => {
    const { component: _screen, ...descriptor } = d
    return Object.freeze(descriptor)
  })

  const drawn = all.filter((d) => d.component !== undefined)
  const catalog: Record<string, Component> = {}
  for (const d of ordered(drawn, catalogOrder, 'is in the catalog order but no feature draws it')) {
    catalog[d.id] = d.component === 'placeholder' ? placeholderWidget(d.id) : markRaw(d.component!)
  }
  return { registry: Object.freeze(registry), catalog: Object.freeze(catalog) }
}

const collected = collectWidgets(FEATURE_WIDGETS, OFFER_ORDER, CATALOG_ORDER)

/** Every widget the workspace offers, in the order it offers them. */
export const widgetRegistry = collected.registry

/** Widget id -> the component that draws its tab, in the order a missing widget's tab lists them. */
export const widgetCatalog = collected.catalog

export function findWidgetDescriptor(id: string): WidgetDescriptor | undefined {
  return widgetRegistry.find((d) => d.id === id)
}
