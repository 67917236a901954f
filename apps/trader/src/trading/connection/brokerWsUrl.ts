import { log, brokerBaseUrl } from '@/core'

/**
 * The WebSocket address of a trading server as the broker directory names it.
 * It follows the REST base: plain ws:// exactly where REST goes over plain
 * http:// (the loopback development host), wss:// otherwise, and the same
 * path, so "/app/ws" sits beside the REST routes. The token is
 * percent-encoded; only the address without its query is logged.
 */
export function brokerWsUrl(server: string, token?: string): string {
  // ws:// and wss:// read as their http twins, so the REST rule decides.
  const named = server.trim().replace(/^wss:\/\//i, 'https://').replace(/^ws:\/\//i, 'http://')
  const rest = brokerBaseUrl(named)
  if (rest === '') return ''
  const address = (/^http:\/\//i.test(rest) ? 'ws://' : 'wss://') + rest.replace(/^https?:\/\//i, '') + '/ws'
  log.info('🔌 WebSocket URL construida:', address)
  return token ? `${address}?token=${encodeURIComponent(token)}` : address
}
