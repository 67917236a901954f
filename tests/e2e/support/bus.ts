import type { Page } from 'playwright-core'
import { inWebKit } from './browser'

// The bus's bridged events cross windows through a broadcast channel in a
// browser and through the host's events in the product.

/**
 * An init script: records in `window.__events` (as `{ type, data }`) every
 * bridged event this window sends and, in a browser, those other windows send.
 */
export function recordBusEvents() {
  const w = window as any
  w.__events = [] as { type: string; data: unknown }[]
  const ipc = w.webkit?.messageHandlers?.__trader_ipc
  if (!ipc) {
    new BroadcastChannel('vavediv-cross-bus').onmessage = (e) => w.__events.push(e.data)
    return
  }
  // The host's page interface posts each event it emits on this channel.
  const proto = Object.getPrototypeOf(ipc)
  const post = proto.postMessage
  proto.postMessage = function (this: unknown, msg: { cmd?: string; args?: string }) {
    if (msg?.cmd === 'plugin:event|emit') {
      const a = JSON.parse(msg.args ?? '{}')
      w.__events.push({ type: a.event, data: a.payload?.data })
    }
    return post.call(this, msg)
  }
}

/** Sends a bridged event from `page` to the other windows, as the bus relays one (`data` null: as the menu sends it). */
export async function sendBusEvent(page: Page, type: string, data: unknown = null): Promise<void> {
  await page.evaluate(([t, d, host]) => {
    if (host) return (window as any).__TRADER__.event.emit(t, d === null ? null : { data: d })
    new BroadcastChannel('vavediv-cross-bus').postMessage({ type: t, data: d })
  }, [type, data, inWebKit] as const)
}
