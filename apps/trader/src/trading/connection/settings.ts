/** Compiled-in timing of the window's realtime connection and of the market-data coalescing. */
export const RealtimeSettings = Object.freeze({
  reconnectInterval: 2000,
  maxReconnectAttempts: 5,
  pingInterval: 30000,
  pongTimeout: 5000,
  messageThrottle: 100,
})

export type RealtimeSettings = typeof RealtimeSettings

/** Upper bound of one wait of the reconnect schedule. */
export const MAX_RECONNECT_DELAY = 30000

/** How many round-trip samples feed the average latency. */
export const LATENCY_SAMPLES = 10
