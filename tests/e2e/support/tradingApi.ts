import { inject } from 'vitest'
import { PASSWORD } from './session'

/**
 * The trading server's REST routes as a spec calls them beside the UI, signed
 * in as one trader; test-control routes go to the server's root.
 */
export async function traderApi(login: string) {
  let token = ''
  async function api<T = any>(method: string, path: string, body?: unknown): Promise<T> {
    const root = path.startsWith('/test-control') ? '' : '/app'
    const res = await fetch(`${inject('serverUrl')}${root}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', 'X-App-Variant': 'trader', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = (await res.json()) as { data?: T }
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json)}`)
    return (json.data ?? json) as T
  }
  const session = await api<{ token: string; account: { id: number } }>('POST', '/auth/login', { login, password: PASSWORD })
  token = session.token
  const symbols = await api<{ items?: { id: number; code: string }[] } | { id: number; code: string }[]>('GET', '/md/symbols')
  const list = Array.isArray(symbols) ? symbols : symbols.items!
  const symbolId = (code: string) => list.find((s) => s.code === code)!.id
  return { api, accountId: session.account.id, symbolId, token }
}
