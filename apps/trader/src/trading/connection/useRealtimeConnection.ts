import { getCurrentInstance, getCurrentScope, onScopeDispose } from 'vue'
import { createRealtimeConnection, type RealtimeConnection, type RealtimeConnectionOptions } from './RealtimeConnection'

let shared: RealtimeConnection | null = null
const companions = new Set<() => void>()

/**
 * The window's one connection. The first call creates it with its options;
 * later calls get the same connection and their options are ignored.
 */
export function useRealtimeConnection(options: RealtimeConnectionOptions = {}): RealtimeConnection {
  if (shared) return shared
  const connection = createRealtimeConnection({ ...options, autoConnect: false })
  shared = connection
  // The screen that brought the connection up takes it down with it. Bound to
  // the current scope, so a store first used inside a screen (its own scope
  // lives as long as the window) does not tie the connection to that screen.
  if (getCurrentInstance() && getCurrentScope()) onScopeDispose(() => connection.disconnect())
  if (options.autoConnect) connection.connect()
  return connection
}

/** Ties a window-wide companion of the connection to it: dropping the connection drops the companion too. */
export function onConnectionDisposed(drop: () => void): void {
  companions.add(drop)
}

/** Drops the window's connection (tests start each case from a fresh window). */
export function disposeRealtimeConnection(): void {
  for (const drop of [...companions]) drop()
  companions.clear()
  shared?.disconnect()
  shared = null
}
