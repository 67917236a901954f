import { describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { LoginPage, type WidgetDefinition } from '@/core'
import { SymbolBookWidget, SymbolSelectWithPrices } from '@/trading'
import { OrdersWidget, TraderPositionsWidget } from '@/trading/positions'
import { PriceAlertsWidget } from '@/trading/alerts'
import { HistoricalWidget } from '@/trading/history'
import { TradingReportWidget } from '@/trading/report'
import {
  BacktestingCreateWidget, BacktestingSessionWidget, BacktestingSessionsWidget, ReplaySessionWidget, ReplaySessionsWidget, SimulatorPositionsWidget,
} from '@/simulator'
import { TradeWidget } from '@/charting'
import { BotEditorWidget, BotOutputWidget, BotsListWidget } from '@/bots'
import { collectWidgets, widgetCatalog, widgetRegistry } from '@/app'

// The registry as the workspace offers it: id, title, allows several, panels, shortcut key.
const REGISTRY: Array<[string, string, boolean, string[], string?]> = [
  ['marketWatch', 'Market Watch', false, ['top-right', 'left']],
  ['symbolBook', 'Symbol Book', false, ['left'], 'b'],
  ['navigator', 'Navigator', false, ['bottom-right', 'top-right'], 'n'],
  ['dataWindow', 'Data Window', false, ['top-right', 'left']],
  ['trade', 'Trade', true, ['top-right'], 't'],
  ['historical', 'Historical', false, ['bottom-right'], 'h'],
  ['tradingReport', 'Trading Report', false, ['top-right']],
  ['dom', 'DOM Panel', false, ['top-right', 'bottom-right'], 'd'],
  ['traderPositions', 'Positions', false, ['bottom-right'], 'p'],
  ['terminalTrade', 'Trade Terminal', false, ['bottom-right', 'top-right']],
  ['terminalJournal', 'Trading Journal', false, ['top-right'], 'j'],
  ['terminalHistory', 'Trade History', false, ['top-right', 'bottom-right']],
  ['chart', 'Chart', false, ['top-right', 'bottom-right']],
  ['multiChart', 'Multi-Chart Panel', false, ['top-right', 'bottom-right'], 'm'],
  ['priceTicker', 'Price Ticker', false, ['left', 'top-right']],
  ['orders', 'Orders', false, ['bottom-right']],
  ['backtestingSessions', 'Backtesting Sessions', false, ['top-right', 'bottom-right']],
  ['backtestingCreate', 'Create Backtest', false, ['top-right', 'bottom-right']],
  ['backtestingSession', 'Backtest Session', true, ['top-right', 'bottom-right']],
  ['replaySessions', 'Replay Sessions', false, ['top-right', 'bottom-right']],
  ['replayCreate', 'Create Replay', false, ['top-right', 'bottom-right']],
  ['replaySession', 'Replay Session', true, ['top-right', 'bottom-right']],
  ['simulatorPositions', 'Simulator Positions', false, ['bottom-right']],
  ['priceAlerts', 'Price Alerts', false, ['top-right', 'bottom-right', 'bottom']],
  ['botsList', 'Trading Bots', false, ['top-right', 'bottom-right']],
  ['botEditor', 'Bot Editor', true, ['top-right', 'bottom-right']],
  ['botOutput', 'Bot Output', false, ['bottom-right']],
]

const BUILT = {
  trade: TradeWidget, historical: HistoricalWidget, tradingReport: TradingReportWidget, traderPositions: TraderPositionsWidget, auth: LoginPage,
  symbolBook: SymbolBookWidget, symbolWithPrices: SymbolSelectWithPrices, orders: OrdersWidget, priceAlerts: PriceAlertsWidget,
  backtestingSessions: BacktestingSessionsWidget, backtestingCreate: BacktestingCreateWidget, backtestingSession: BacktestingSessionWidget,
  replaySessions: ReplaySessionsWidget, replaySession: ReplaySessionWidget, simulatorPositions: SimulatorPositionsWidget,
  botsList: BotsListWidget, botEditor: BotEditorWidget, botOutput: BotOutputWidget,
}
const CATALOG = [
  'trade', 'historical', 'tradingReport', 'traderPositions', 'auth', 'symbolBook', 'symbolWithPrices', 'orders',
  'backtestingSessions', 'backtestingCreate', 'backtestingSession', 'replaySessions', 'replaySession',
  'simulatorPositions', 'priceAlerts', 'botsList', 'botEditor', 'botOutput',
]

describe('the widgets the features bring', () => {
  it('make the registry in its order, each entry a frozen descriptor without its screen', () => {
    expect(widgetRegistry.map((d) => [d.id, d.title, d.allowMultiple, d.allowedPanels, d.shortcut?.key])).toEqual(
      REGISTRY.map(([id, title, many, panels, key]) => [id, title, many, panels, key]),
    )
    for (const d of widgetRegistry) {
      expect(Object.isFrozen(d)).toBe(true)
      expect(d).not.toHaveProperty('component')
      if (d.shortcut) expect(d.shortcut.modifiers).toEqual(['cmd'])
    }
  })

  it('make the catalog in its order: built screens, placeholders showing their id, and nothing for the rest', () => {
    expect(Object.keys(widgetCatalog)).toEqual(CATALOG)
    for (const [id, screen] of Object.entries(BUILT)) expect(widgetCatalog[id]).toBe(screen)
    for (const id of CATALOG.filter((c) => !(c in BUILT))) {
      expect(mount(widgetCatalog[id]!).get('[data-widget-placeholder]').text()).toBe(id)
    }
    const unlisted = CATALOG.filter((id) => !widgetRegistry.some((d) => d.id === id))
    expect(unlisted).toEqual(['auth', 'symbolWithPrices'])
    expect(widgetRegistry.filter((d) => !(d.id in widgetCatalog))).toHaveLength(11)
  })
})

describe('collecting widgets', () => {
  const Screen = defineComponent({ setup: () => () => h('i') })
  const offered = (id: string, component?: WidgetDefinition['component']): WidgetDefinition =>
    ({ id, title: id.toUpperCase(), description: '', allowMultiple: false, allowedPanels: ['left'], component })
  const features: WidgetDefinition[][] = [
    [offered('a', Screen), offered('b'), { id: 'byId', component: Screen }],
    [offered('c', 'placeholder')],
  ]

  it('puts the named ids first and the others after them in the features\' order', () => {
    const { registry, catalog } = collectWidgets(features, ['c'], ['byId'])
    expect(registry.map((d) => d.id)).toEqual(['c', 'a', 'b'])
    expect(Object.keys(catalog)).toEqual(['byId', 'a', 'c'])
  })

  it.each([
    ['an id defined twice', [[offered('a')], [offered('a')]], [], [], 'The widget "a" is defined twice'],
    ['an offer order naming an unknown widget', features, ['x'], [], '"x" is in the widget order but no feature offers it'],
    ['an offer order naming a widget offered nowhere', features, ['byId'], [], '"byId" is in the widget order but no feature offers it'],
    ['a catalog order naming a widget without a screen', features, [], ['b'], '"b" is in the catalog order but no feature draws it'],
  ])('refuses %s', (_what, defs, offerOrder, catalogOrder, message) => {
    expect(() => collectWidgets(defs as WidgetDefinition[][], offerOrder, catalogOrder)).toThrow(message)
  })
})
