export { RealtimeSettings } from './settings'
export {
  type RealtimeConnection,
  type RealtimeConnectionOptions,
  type ConnectionState,
  type ConnectionQuality,
  type WsServerFrame,
  type WsClientFrame,
  type MessageHandler,
} from './RealtimeConnection'
export { useRealtimeConnection } from './useRealtimeConnection'
export { brokerWsUrl } from './brokerWsUrl'
export { useBrokerWebSocket, type BrokerConnection } from './useBrokerWebSocket'
