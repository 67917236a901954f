// Price lines a chart draws for positions, pending orders, alerts and ask/bid, and its context menu.
export {
  DraggablePriceLine,
  createDraggablePriceLine,
  libraryLineStyle,
  PRICE_LINE_PRESETS,
  SOLID,
  DASHED,
  DOTTED,
  type DraggablePriceLineOptions,
  type DraggablePriceLineInput,
  type LineStyleCode,
  type PriceLineType,
} from './DraggablePriceLine'
export { usePositionLines, type PositionLines, type PositionLinesOptions } from './usePositionLines'
export { useOrderLines, type OrderLines, type OrderLinesOptions } from './useOrderLines'
export { useAlertLines, ALERT_SAVE_DELAY_MS, type AlertLines } from './useAlertLines'
export { useAskBidLines, type AskBidLines } from './useAskBidLines'
export { useTradeLineToggles, SHOW_POSITIONS_KEY, SHOW_ORDERS_KEY } from './useTradeLineToggles'
export { useChartContextMenu, type ChartMenuItem } from './useChartContextMenu'
export { useChartLines, currentPriceOf, type ChartLines } from './useChartLines'
export { useBotChartCommands, type BotChartCommands, type BotChartCommandsOptions } from './useBotChartCommands'
