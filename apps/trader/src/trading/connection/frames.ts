// The link's states and the frames it carries.
export type ConnectionState = 'disconnected' | 'connecting' | 'reconnecting' | 'connected'
export type ConnectionQuality = 'excellent' | 'good' | 'fair' | 'poor' | 'disconnected'

/** A frame as the server sends it; handlers read `topic` and `data` themselves. */
export interface WsServerFrame {
  op: string
  topic?: string
  data?: unknown
  [field: string]: unknown
}

export type WsClientFrame =
  | { op: 'sub'; topics: string[] }
  | { op: 'unsub'; topics: string[] }
  | { op: 'ping'; id: string }
  | { op: 'chart_sync'; data: { action: string; symbol: string; payload: unknown } }

export type MessageHandler = (frame: WsServerFrame) => void
