import { computed, effectScope, watch } from 'vue'
import { log, useAuthStore, useBrokerStore } from '@/core'
import { brokerWsUrl } from './brokerWsUrl'
import type { RealtimeConnection } from './RealtimeConnection'
import { onConnectionDisposed, useRealtimeConnection } from './useRealtimeConnection'

export type BrokerConnection = ReturnType<typeof followSelectedBroker>

let current: BrokerConnection | null = null

/**
 * The window's connection, kept pointed at the selected broker with the
 * signed-in token. The first call creates it and its one watch (the app does
 * this when the workspace page comes up); every later call reads the same.
 * The watch lives as long as the connection.
 */
export function useBrokerWebSocket(): BrokerConnection {
  // Asked in the caller's scope: the screen that brings the connection up takes it down.
  const connection = useRealtimeConnection()
  if (current) return current
  const scope = effectScope(true)
  const link = scope.run(() => followSelectedBroker(connection))!
  current = link
  onConnectionDisposed(() => {
    scope.stop()
    current = null
  })
  return link
}

function followSelectedBroker(connection: RealtimeConnection) {
  const brokerStore = useBrokerStore()
  const authStore = useAuthStore()

  const selectedBroker = computed(() => brokerStore.selectedBroker)
  const websocketUrl = computed(() => {
    const broker = selectedBroker.value
    if (!broker?.server) {
      log.warn('⚠️ No hay broker seleccionado o no tiene servidor configurado')
      return ''
    }
    return brokerWsUrl(broker.server, authStore.token || undefined)
  })

  function connectToBroker() {
    if (websocketUrl.value && authStore.token) {
      log.info('🔌 Conectando manualmente al broker:', selectedBroker.value?.name)
      connection.connect(websocketUrl.value)
    } else {
      log.warn('⚠️ No se puede conectar: falta broker o token')
    }
  }

  function disconnectFromBroker() {
    log.info('🔌 Desconectando del broker:', selectedBroker.value?.name)
    connection.disconnect()
  }

  watch(
    [() => brokerStore.selectedBroker, () => authStore.token] as const,
    ([newBroker, token], old) => {
      const [oldBroker, oldToken] = old ?? [undefined, undefined]
      log.info('🔍 [useBrokerWebSocket] Watch triggered:', {
        newBroker: newBroker?.name,
        newServer: newBroker?.server,
        hasNewToken: !!token,
        oldBroker: oldBroker?.name,
        hasOldToken: !!oldToken,
        isConnected: connection.isConnected.value,
      })
      if (newBroker?.server && token) {
        const url = brokerWsUrl(newBroker.server, token)
        log.info('✅ [useBrokerWebSocket] Conectando WebSocket:', {
          broker: newBroker.name,
          server: newBroker.server,
          url: url.split('?')[0],
        })
        connection.connect(url)
      } else {
        log.warn('⚠️ [useBrokerWebSocket] No se puede conectar:', {
          hasBroker: !!newBroker,
          hasServer: !!newBroker?.server,
          hasToken: !!token,
        })
        if (connection.state.value !== 'disconnected') log.info('🔌 [useBrokerWebSocket] Desconectando: falta broker o token')
        // Also while a retry is pending: it would come back with the old token.
        connection.disconnect()
      }
    },
    { immediate: true },
  )

  return { ...connection, selectedBroker, websocketUrl, connectToBroker, disconnectFromBroker }
}
