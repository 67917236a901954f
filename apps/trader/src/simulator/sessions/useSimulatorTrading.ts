import { ref } from 'vue'
import { apiRequest } from '@/core'
import { simulatorRoutes } from './routes'
import type { SimulatorOrderRequest } from './types'

const routes = simulatorRoutes.simulator

/** Speed, orders and positions of a running session. */
export function useSimulatorTrading() {
  const isLoading = ref(false)
  const error = ref<string | null>(null)

  async function act<T>(fn: () => Promise<T>, done: string, failed: string, fallback: string): Promise<T> {
    isLoading.value = true
    error.value = null
    try {
      const answer = await fn()
      console.log(done, answer)
      return answer
    } catch (e) {
      error.value = (e instanceof Error && e.message) || fallback
      console.error(failed, e)
      throw e
    } finally {
      isLoading.value = false
    }
  }

  async function quiet<T>(fn: () => Promise<T>, failed: string): Promise<T> {
    try {
      return await fn()
    } catch (e) {
      error.value = e instanceof Error ? e.message : String(e)
      console.error(failed, e)
      throw e
    }
  }

  return {
    isLoading,
    error,
    changeSpeed: (id: string, speed: number) =>
      act(() => apiRequest({ method: routes.changeSpeed, params: { id }, body: { speed } }), '✅ Speed changed:', '❌ Error changing speed:', 'Failed to change speed'),
    getSpeed: (id: string) =>
      quiet(async () => (await apiRequest<{ speed: number }>({ method: routes.getSpeed, params: { id } }))?.speed, '❌ Error getting speed:'),
    placeOrder: (id: string, order: SimulatorOrderRequest) =>
      act(() => apiRequest({ method: routes.placeOrder, params: { id }, body: order }), '✅ Order placed:', '❌ Error placing order:', 'Failed to place order'),
    getOrders: (id: string) => quiet(() => apiRequest({ method: routes.getOrders, params: { id } }), '❌ Error getting orders:'),
    getPositions: (id: string) => quiet(() => apiRequest({ method: routes.getPositions, params: { id } }), '❌ Error getting positions:'),
    modifyPosition: (id: string, positionId: string, changes: Record<string, unknown>) =>
      act(
        () => apiRequest({ method: routes.modifyPosition, params: { id, positionId }, body: changes }),
        '✅ Position modified:', '❌ Error modifying position:', 'Failed to modify position',
      ),
    closePosition: (id: string, positionId: string) =>
      act(() => apiRequest({ method: routes.closePosition, params: { id, positionId } }), '✅ Position closed:', '❌ Error closing position:', 'Failed to close position'),
  }
}
