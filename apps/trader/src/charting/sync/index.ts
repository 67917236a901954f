// Chart synchronisation between the trader's windows.
export { useChartSync, sendChartSync, SYNC_TOPIC, SYNC_ACTIONS, APPLYING_MS, SEND_COALESCE_MS, type ChartSyncAction } from './useChartSync'
export { useChartSyncApply } from './useChartSyncApply'
