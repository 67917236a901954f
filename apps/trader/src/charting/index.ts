// Public surface of charting.
import type { ShownPosition } from '@/trading/positions'
import type { ActiveIndicator } from './indicators'
import type { ChartSyncAction } from './sync'
import type { ChartTemplateData } from './templates'
export * from './drawings'
export * from './chart'
export * from './indicators'
export * from './overlays'
export * from './lines'
export * from './toolbars'
export * from './templates'
export * from './sync'
export * from './minimap'
export * from './trade'

// The widgets charting brings to the workspace.
export { chartingWidgets } from './widgets'

/** A chart's symbol and timeframe as the chart, the toolbars and the workspace announce them. */
type ChartPair = { chartId: number; symbolId?: number; symbolCode?: string; timeframe?: string }
/** A chart feature turned on or off, or asked to be. */
type ChartSwitch = { chartId: number; enabled: boolean }

declare module '@/core' {
  interface BusEvents {
    'chart:selected': ChartPair
    'chart:symbol-changed': ChartPair
    'chart:timeframe-changed': ChartPair
    /** The chart shows its first candles. */
    'chart:ready': { chartId: number; symbolCode?: string }
    'chart:show-position-lines': { chartId: number; position: ShownPosition; accountId: number | string }
    'chart:indicators-status': { chartId: number; activeIndicators: ActiveIndicator[] }
    'chart:add-indicator': { chartId: number; indicatorId: string; indicatorName: string; apiFunction?: string; category?: string }
    'chart:update-indicator-config': { chartId: number; indicatorId: string; config: Record<string, unknown> }
    'chart:activate-drawing-tool': { chartId: number; toolId: string; toolName?: string; apiFunction?: string; category?: string }
    'chart:stop-brush': { chartId: number }
    'chart:delete-selected-tool': { chartId: number }
    'chart:tool-selected': { chartId: number; hasSelection: boolean }
    'chart:drawings-changed': { chartId: number }
    'chart:toggle-one-click': ChartSwitch
    'chart:one-click-status': ChartSwitch
    'chart:toggle-minimap': { chartId: number }
    'chart:minimap-status': ChartSwitch
    'chart:toggle-alert-lines': ChartSwitch
    'chart:alert-lines-status': ChartSwitch
    'chart:template-panel-toggle': { chartId: number }
    /** Asks a chart for its state; it answers "chart:state-response". */
    'chart:get-state': { chartId: number }
    'chart:state-response': { chartId: number; templateData: ChartTemplateData }
    'chart:apply-template': { chartId: number; templateData: ChartTemplateData }
    /** A chart change another window of the trader's sent. */
    'chart:sync-incoming': { action: ChartSyncAction; symbol: string; payload: unknown }
    /** Show or hide the order form beside a chart. */
    'trade:open-form': { chartId: number; symbolId?: number; symbolCode?: string }
  }
}
