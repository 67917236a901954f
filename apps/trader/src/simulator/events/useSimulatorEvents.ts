import { onBeforeUnmount, onMounted } from 'vue'
import { useBrokerWebSocket, type WsServerFrame } from '@/trading'
import { useSimulatorStore } from '../sessions'
import { useSimulatorEventsStore } from './simulatorEventsStore'
import type { SimRecord, SimulatorEvent } from './types'

/** Hands one session event to the stores, by its type. */
export function handleSimulatorEvent(event: SimulatorEvent): void {
  const events = useSimulatorEventsStore()
  const sessions = useSimulatorStore()
  const id = event.session_id
  const data = (event.data ?? {}) as SimRecord
  events.addEvent(event)
  switch (event.event_type) {
    case 'started':
      sessions.updateStatus(id, 'running')
      console.log('🚀 Simulación iniciada:', id)
      break
    case 'tick':
      events.updateTick(id, data)
      break
    case 'bar.close':
      break
    case 'position.update':
      events.updatePosition(id, data)
      break
    case 'order.placed':
      events.addOrder(id, data)
      console.log('📝 Orden colocada:', data)
      break
    case 'order.filled':
      events.fillOrder(id, data)
      console.log('✅ Orden ejecutada:', data)
      break
    case 'position.opened':
      events.openPosition(id, data)
      console.log('📈 Posición abierta:', data)
      break
    case 'position.closed':
      events.closePosition(id, data)
      console.log('📉 Posición cerrada:', data)
      break
    case 'equity.update':
      events.updateEquity(id, data)
      break
    case 'finished':
      sessions.updateStatus(id, 'finished')
      console.log('🏁 Simulación finalizada:', id)
      break
    case 'failed':
      sessions.updateStatus(id, 'failed')
      console.error('❌ Simulación falló:', id, data)
      break
    default:
      console.warn('⚠️ Tipo de evento desconocido:', event.event_type)
  }
}

/** Follows one session's pushes while the calling view is mounted. */
export function useSimulatorEvents(sessionId: string) {
  const connection = useBrokerWebSocket()
  const topic = `simulator:${sessionId}`

  const handler = (frame: WsServerFrame) => {
    if (frame.op !== 'push' || frame.topic !== topic) return
    const event = frame.data as SimulatorEvent | undefined
    if (!event || typeof event !== 'object') return
    // The topic names the session; events of it belong to it whatever they carry.
    handleSimulatorEvent({ ...event, session_id: sessionId })
  }

  onMounted(() => {
    console.log('🔔 Suscribiéndose a eventos del simulador:', topic)
    connection.subscribe(topic, handler)
  })
  onBeforeUnmount(() => {
    console.log('🔕 Desuscribiéndose de eventos del simulador:', topic)
    connection.unsubscribe(topic, handler)
  })

  return { isConnected: connection.isConnected, connectionQuality: connection.connectionQuality }
}
