import { defineComponent, h, markRaw, type Component } from 'vue'
import { LoginPage } from '@/core'
import { SymbolBookWidget, SymbolSelectWithPrices } from '@/trading/book'
import { OrdersWidget, TraderPositionsWidget } from '@/trading/positions'
import { PriceAlertsWidget } from '@/trading/alerts'
import WidgetPlaceholder from './WidgetPlaceholder.vue'

function placeholder(widgetId: string): Component {
  return markRaw(defineComponent({
    name: `Pending_${widgetId}`,
    inheritAttrs: false,
    setup: () => () => h(WidgetPlaceholder, { widgetId }),
  }))
}

// Widget id -> component, in the order the dock lists them. Entries are
// swapped for the real widgets as their screens land.
export const widgetCatalog: Readonly<Record<string, Component>> = Object.freeze({
  trade: placeholder('trade'),
  historical: placeholder('historical'),
  tradingReport: placeholder('tradingReport'),
  traderPositions: markRaw(TraderPositionsWidget),
  auth: markRaw(LoginPage),
  symbolBook: markRaw(SymbolBookWidget),
  symbolWithPrices: markRaw(SymbolSelectWithPrices),
  orders: markRaw(OrdersWidget),
  backtestingSessions: placeholder('backtestingSessions'),
  backtestingCreate: placeholder('backtestingCreate'),
  backtestingSession: placeholder('backtestingSession'),
  replaySessions: placeholder('replaySessions'),
  replaySession: placeholder('replaySession'),
  simulatorPositions: placeholder('simulatorPositions'),
  priceAlerts: markRaw(PriceAlertsWidget),
  botsList: placeholder('botsList'),
  botEditor: placeholder('botEditor'),
  botOutput: placeholder('botOutput'),
})

export const widgetCatalogIds = (): string[] => Object.keys(widgetCatalog)
