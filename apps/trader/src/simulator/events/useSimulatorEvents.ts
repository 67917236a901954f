import { onBeforeUnmount, onMounted } from 'vue'
import { useBrokerWebSocket, type WsServerFrame } from '@/trading'
import { useSimulatorStore } from '../sessions'
import { useSimulatorEventsStore } from './simulatorEventsStore'
import { numberOf, type SimRecord, type SimulatorEvent } from './types'

/** Hands a batch of one session's events to the stores, each by its type, in order. */
export function handleSimulatorEvents(sessionId: string, batch: readonly SimulatorEvent[]): void {
  const events = useSimulatorEventsStore()
  const sessions = useSimulatorStore()
  const id = sessionId
  events.addEvents(id, batch)
  let progress: number | null = null
  let timeSim: string | undefined
  for (const event of batch) {
    const data = (event.data ?? {}) as SimRecord
    if (event.progress !== undefined && event.progress !== null) progress = numberOf(event.progress)
    if (event.time_sim) timeSim = event.time_sim
    switch (event.event_type) {
      case 'started':
        sessions.updateStatus(id, 'running')
        events.setStatus(id, 'running')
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
      case 'order.rejected':
        events.rejectOrder(id, data)
        console.warn('⚠️ Orden rechazada:', data)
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
        events.setStatus(id, 'finished')
        console.log('🏁 Simulación finalizada:', id)
        break
      case 'failed':
        sessions.updateStatus(id, 'failed')
        events.setStatus(id, 'failed')
        console.error('❌ Simulación falló:', id, data)
        break
      default:
        console.warn('⚠️ Tipo de evento desconocido:', event.event_type)
    }
  }
  events.advance(id, timeSim, progress)
  events.announce(id, batch)
}

/** Hands one session event to the stores, by its type. */
export function handleSimulatorEvent(event: SimulatorEvent): void {
  handleSimulatorEvents(event.session_id, [event])
}

/** Follows one session's pushes while the calling view is mounted. */
export function useSimulatorEvents(sessionId: string) {
  const connection = useBrokerWebSocket()
  const topic = `simulator:${sessionId}`

  // A push carries one event, or the events of one playback step as a list.
  const handler = (frame: WsServerFrame) => {
    if (frame.op !== 'push' || frame.topic !== topic) return
    const list = Array.isArray(frame.data) ? frame.data : [frame.data]
    // The topic names the session; events of it belong to it whatever they carry.
    const batch = list
      .filter((e): e is SimulatorEvent => !!e && typeof e === 'object')
      .map((e) => (e.session_id === sessionId ? e : { ...e, session_id: sessionId }))
    if (batch.length) handleSimulatorEvents(sessionId, batch)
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
