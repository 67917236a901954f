// The trade workspace's chart toolbars and their pickers; they drive charts over the bus only.
export { default as UnifiedChartToolbar, type LayoutConfig } from './UnifiedChartToolbar.vue'
export { default as ChartToolbarCompact } from './ChartToolbarCompact.vue'
export { default as SymbolSelectorPro } from './SymbolSelectorPro.vue'
export { default as TimeframeSelectorPro } from './TimeframeSelectorPro.vue'
export { default as AlertsDropdown } from './AlertsDropdown.vue'
export { default as BotSelectorDropdown } from './BotSelectorDropdown.vue'
export { default as ActiveIndicatorsList, type ActiveIndicatorEntry } from './ActiveIndicatorsList.vue'
export {
  TIMEFRAMES, TOOLBAR_CATEGORIES, AVATAR_PALETTE, timeframeGroups, indicatorChips, avatarColor, volumeText, selectorRows, inWorkspace,
  type TimeframeOption, type ToolbarCategory, type IndicatorChip, type SelectorSymbol, type SelectorTab,
} from './toolbarData'
