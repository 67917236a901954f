import { emit as hostEmit, isInHost, listen as hostListen } from '@/host'
import type { BusEvents, BusHandlers } from './events'

/** A handler that reads its payload on its own. */
export type BusHandler = (payload?: any) => void

type Name<E> = keyof E & string
// A payload that admits undefined may be left out.
type PayloadArgs<P> = undefined extends P ? [payload?: P] : [payload: P]

export interface CrossBus<E extends object = BusEvents> {
  emit<K extends Name<E>>(name: K, ...payload: PayloadArgs<E[K]>): void
  on<K extends Name<E>>(name: K, handler: (payload: E[K]) => void): void
  off<K extends Name<E>>(name: K, handler?: (payload: E[K]) => void): void
  busOnMany<K extends Name<E>>(names: readonly K[], handler: (payload: E[K]) => void): void
  busOffMany<K extends Name<E>>(names: readonly K[], handler: (payload: E[K]) => void): void
  /** `on` of each handler under its name. */
  onEach(handlers: BusHandlers<E>): void
  /** `off` of each handler under its name. */
  offEach(handlers: BusHandlers<E>): void
  destroy(): void
}

export const CROSS_BUS_CHANNEL = 'vavediv-cross-bus'

// Only plain data crosses windows; this also strips reactive proxies, which a
// broadcast channel would refuse to clone.
function plainCopy(value: unknown): unknown {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value))
}

/**
 * An event bus for one window that also relays the `bridged` names to every
 * other window: through the host's global events inside the host, through a
 * broadcast channel in a plain browser.
 */
export function createCrossBus<E extends object = BusEvents>(bridged: readonly NoInfer<Name<E>>[]): CrossBus<E> {
  const handlers = new Map<string, BusHandler[]>()
  const names = new Set<string>(bridged)
  let relaying = false
  let destroyed = false
  let channel: BroadcastChannel | null = null
  let useHost = false
  const unlisteners: Array<() => void> = []

  function deliver(name: string, payload: unknown): void {
    const list = handlers.get(name)
    if (!list || list.length === 0) return
    // A handler added during this delivery waits for the next event.
    for (const handler of list.slice()) handler(payload)
  }

  // Events from other windows are delivered with the relay flag set so that
  // whatever the handlers emit stays in this window and never travels back.
  function deliverRelayed(name: string, payload: unknown): void {
    if (destroyed) return
    relaying = true
    try {
      deliver(name, payload)
    } finally {
      relaying = false
    }
  }

  function openChannel(): void {
    if (destroyed || channel || typeof BroadcastChannel === 'undefined') return
    channel = new BroadcastChannel(CROSS_BUS_CHANNEL)
    channel.onmessage = (ev: MessageEvent) => {
      const msg = ev.data as { type?: unknown; data?: unknown } | null
      if (!msg || typeof msg.type !== 'string' || !names.has(msg.type)) return
      deliverRelayed(msg.type, msg.data)
    }
  }

  async function subscribeHost(): Promise<void> {
    const done: Array<() => void> = []
    try {
      for (const name of names) {
        // Menu events arrive with a null payload; read it defensively.
        const un = await hostListen(name, (event: { payload?: unknown } | null | undefined) => {
          const wrapped = event?.payload as { data?: unknown } | null | undefined
          deliverRelayed(name, wrapped && typeof wrapped === 'object' ? wrapped.data : undefined)
        })
        done.push(un)
      }
    } catch {
      for (const un of done) un()
      useHost = false
      openChannel()
      return
    }
    if (destroyed) done.forEach((un) => un())
    else unlisteners.push(...done)
  }

  if (names.size > 0) {
    if (isInHost()) {
      useHost = true
      void subscribeHost()
    } else {
      openChannel()
    }
  }

  function relay(name: string, payload: unknown): void {
    if (useHost) {
      let data: unknown
      try {
        data = plainCopy(payload)
      } catch {
        return
      }
      Promise.resolve()
        .then(() => hostEmit(name, { data }))
        .catch(() => {})
    } else if (channel) {
      try {
        channel.postMessage({ type: name, data: plainCopy(payload) })
      } catch {
        // Not plain data, or the channel is closed: the event stays local.
      }
    }
  }

  // Names and payloads are the type checker's business; here a name is a text.
  const bus = {
    emit(name: string, payload?: unknown) {
      deliver(name, payload)
      if (names.has(name) && !relaying && !destroyed) relay(name, payload)
    },
    on(name: string, handler: BusHandler) {
      const list = handlers.get(name)
      if (list) list.push(handler)
      else handlers.set(name, [handler])
    },
    off(name: string, handler?: BusHandler) {
      if (!handler) {
        handlers.delete(name)
        return
      }
      const list = handlers.get(name)
      if (!list) return
      const i = list.indexOf(handler)
      if (i >= 0) list.splice(i, 1)
    },
    busOnMany(list: readonly string[], handler: BusHandler) {
      for (const name of list) bus.on(name, handler)
    },
    busOffMany(list: readonly string[], handler: BusHandler) {
      for (const name of list) bus.off(name, handler)
    },
    onEach(map: Record<string, BusHandler | undefined>) {
      for (const [name, handler] of Object.entries(map)) if (handler) bus.on(name, handler)
    },
    offEach(map: Record<string, BusHandler | undefined>) {
      for (const [name, handler] of Object.entries(map)) if (handler) bus.off(name, handler)
    },
    destroy() {
      destroyed = true
      handlers.clear()
      for (const un of unlisteners.splice(0)) {
        try {
          un()
        } catch {
          /* already gone */
        }
      }
      channel?.close()
      channel = null
    },
  }
  return bus as unknown as CrossBus<E>
}
