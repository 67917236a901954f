import { ref, watch } from 'vue'

export const SHOW_POSITIONS_KEY = 'vavediv:chart-show-positions'
export const SHOW_ORDERS_KEY = 'vavediv:chart-show-orders'

/** On when absent, "1" or "true"; off for any other text; on when storage cannot be read. */
export function readSwitch(key: string): boolean {
  try {
    const v = localStorage.getItem(key)
    return v === null || v === '1' || v === 'true'
  } catch {
    return true
  }
}

export function writeSwitch(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? '1' : '0')
  } catch {
    // storage full or refused: the switch still holds for this chart
  }
}

/** The chart's two stored view switches, read once when the chart is made. */
export function useTradeLineToggles() {
  const showPositions = ref(readSwitch(SHOW_POSITIONS_KEY))
  const showOrders = ref(readSwitch(SHOW_ORDERS_KEY))
  watch(showPositions, (on) => writeSwitch(SHOW_POSITIONS_KEY, on))
  watch(showOrders, (on) => writeSwitch(SHOW_ORDERS_KEY, on))
  return { showPositions, showOrders }
}
