import { onBeforeUnmount, watch } from 'vue'
import { $toastInfo, useAuth } from '@/core'
import { workspacePorts, type PushFrame } from '../setup'

const TOPIC = 'notification:'

/** Server notices to the signed-in account: a toast, and an OS notification while unfocused. */
export function useServerNotifications(): void {
  const connection = workspacePorts().topics()
  if (!connection) return
  const { loggedUser } = useAuth()
  let topic: string | null = null

  const handler = (frame: PushFrame) => {
    if (typeof frame?.topic !== 'string' || !frame.topic.startsWith(TOPIC)) return
    const data = frame.data as { title?: unknown; body?: unknown; data?: unknown } | undefined
    const body = typeof data?.body === 'string' ? data.body.trim() : ''
    if (!body) return
    const title = (typeof data?.title === 'string' && data.title.trim()) || 'Notificación'
    $toastInfo(body, title, 5000)
    void import('./useOSNotification')
      .then(({ useOSNotification }) => useOSNotification().send(title, body, data?.data))
      .catch(() => {})
  }

  const stopUser = watch(() => loggedUser.value?.id, (id) => {
    if (topic) connection.unsubscribe(topic, handler)
    topic = id !== undefined && id !== null ? `${TOPIC}${id}` : null
    if (topic) connection.subscribe(topic, handler)
  }, { immediate: true })

  // A new address makes the connection forget its topics: subscribe again on every connect.
  const stopConnected = watch(connection.isConnected, (connected) => {
    if (connected && topic) connection.subscribe(topic, handler)
  })

  onBeforeUnmount(() => {
    stopUser()
    stopConnected()
    if (topic) connection.unsubscribe(topic, handler)
    topic = null
  })
}
