import { LOOPBACK_DEV_HOST } from '../config'
import { applyErrorBody } from './errors'
import { createHttpClient, type HttpClient } from './http'
import type { RouteParams } from './routes'
import { log } from '../log'

export interface BrokerHttpClientOptions {
  getBrokerServer: () => string | null | undefined
  getAuthToken: () => string | null | undefined
}

/**
 * The REST base of a trading server as the broker directory names it: a
 * scheme is added when missing (plain http only for the loopback development
 * host) and the path ends in "/app".
 */
export function brokerBaseUrl(server: string | null | undefined, loopbackHost = LOOPBACK_DEV_HOST): string {
  if (!server) return ''
  let base = server.trim()
  if (base === '') return ''
  if (!/^https?:\/\//i.test(base)) {
    const host = base.replace(/\/+$/, '').toLowerCase()
    base = (host === loopbackHost.toLowerCase() ? 'http://' : 'https://') + base
  }
  if (!base.endsWith('/app')) base = base.replace(/\/+$/, '') + '/app'
  return base
}

function isBlank(v: unknown): boolean {
  return v === undefined || v === null || v === ''
}

/** Drops absent and empty values; lists lose their empty elements and become comma-joined text. */
export function cleanParams(params: RouteParams | undefined): RouteParams {
  const out: RouteParams = {}
  if (!params) return out
  for (const [key, value] of Object.entries(params)) {
    if (Array.isArray(value)) {
      const kept = value.filter((v) => !isBlank(v))
      if (kept.length > 0) out[key] = kept.join(',')
    } else if (!isBlank(value)) {
      out[key] = value
    }
  }
  return out
}

export function createBrokerHttpClient(options: BrokerHttpClientOptions): HttpClient {
  let base = ''
  return createHttpClient({
    baseURL: () => base,
    prepare(req) {
      base = brokerBaseUrl(options.getBrokerServer())
      log.info('🔹 Base URL configurada:', base)
      const headers = { ...(req.headers ?? {}) }
      const token = options.getAuthToken()
      if (token) headers.Authorization = `Bearer ${token}`
      return { ...req, headers, params: cleanParams(req.params) }
    },
    onErrorAnswer: applyErrorBody,
  })
}
