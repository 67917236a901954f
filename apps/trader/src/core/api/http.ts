import { ApiError } from './errors'
import type { RouteParams } from './routes'

export interface HttpRequest {
  url: string
  method: string
  data?: unknown
  params?: RouteParams
  headers?: Record<string, string>
  onUploadProgress?: (event: ProgressEvent) => void
  /** Extra fetch options. */
  [option: string]: unknown
}

export interface HttpClient {
  /** Resolves with the parsed answer body for 2xx statuses; rejects otherwise. */
  request<T = unknown>(req: HttpRequest): Promise<T>
}

export interface HttpClientOptions {
  /** Base address put in front of every path; read again for every request. */
  baseURL: () => string
  /** Last say over a request before it goes out (headers, params). */
  prepare?: (req: HttpRequest) => HttpRequest
  /** Turns an answered failure into the error the caller sees. */
  onErrorAnswer?: (error: ApiError, body: unknown) => ApiError
}

// Like encodeURIComponent, but ":", "$" and "," stay readable and a space is "+".
export function encodeQueryValue(value: string): string {
  return encodeURIComponent(value)
    .replace(/%3A/gi, ':')
    .replace(/%24/g, '$')
    .replace(/%2C/gi, ',')
    .replace(/%20/g, '+')
}

function queryText(value: unknown): string {
  if (value instanceof Date) return value.toISOString()
  if (value !== null && typeof value === 'object') return JSON.stringify(value)
  return String(value)
}

export function buildQuery(params: RouteParams | undefined): string {
  if (!params) return ''
  const parts: string[] = []
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null) continue
    const values = Array.isArray(value) ? value : [value]
    for (const v of values) parts.push(`${encodeQueryValue(key)}=${encodeQueryValue(queryText(v))}`)
  }
  return parts.join('&')
}

export function appendQuery(path: string, query: string): string {
  if (!query) return path
  return path + (path.includes('?') ? '&' : '?') + query
}

async function readBody(res: Response): Promise<unknown> {
  const text = await res.text()
  if (text === '') return undefined
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

// Options that belong to the request record, not to fetch.
const OWN = new Set(['url', 'method', 'data', 'params', 'headers', 'onUploadProgress'])

export function createHttpClient(options: HttpClientOptions): HttpClient {
  return {
    async request<T>(input: HttpRequest): Promise<T> {
      const req = options.prepare ? options.prepare({ ...input }) : input
      const base = options.baseURL()
      const url = appendQuery(base + req.url, buildQuery(req.params))
      const headers: Record<string, string> = { Accept: 'application/json', ...(req.headers ?? {}) }
      const init: RequestInit = { method: req.method.toUpperCase(), headers }
      if (req.data !== undefined) {
        if (typeof FormData !== 'undefined' && req.data instanceof FormData) {
          init.body = req.data
        } else {
          headers['Content-Type'] ??= 'application/json'
          init.body = JSON.stringify(req.data)
        }
      }
      for (const [key, value] of Object.entries(req)) if (!OWN.has(key)) (init as Record<string, unknown>)[key] = value

      // A failed connection rejects here with the platform's own error.
      const res = await fetch(url, init)
      const body = await readBody(res)
      if (res.status >= 200 && res.status <= 299) return body as T
      const error = new ApiError(`Request failed with status code ${res.status}`, { status: res.status, body })
      throw options.onErrorAnswer ? options.onErrorAnswer(error, body) : error
    },
  }
}
