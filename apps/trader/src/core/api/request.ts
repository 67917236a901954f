import { ApiError, statusCodeMessage } from './errors'
import type { HttpClient } from './http'
import type { ApiRoute, RouteParams } from './routes'

export interface ApiRequest {
  method: ApiRoute
  params?: RouteParams
  body?: unknown
  headers?: Record<string, string>
  config?: Record<string, unknown>
  onUploadProgress?: (event: ProgressEvent) => void
}

let client: HttpClient | null = null

/** Set once at start-up with the trading-server client. */
export function setApiClient(next: HttpClient | null): void {
  client = next
}

export async function apiRequest<T = any>(req: ApiRequest): Promise<T> {
  if (!client) throw new Error('HTTP client is not configured: call setApiClient at start-up')
  const body = await client.request<unknown>({
    url: req.method.uri(req.params),
    method: req.method.method.toUpperCase(),
    data: req.body,
    params: req.params,
    headers: req.headers,
    onUploadProgress: req.onUploadProgress,
    ...(req.config ?? {}),
  })
  if (body !== null && typeof body === 'object') {
    const known = statusCodeMessage((body as { statusCode?: unknown }).statusCode)
    if (known !== undefined) throw new ApiError(known)
    if ('data' in body && (body as { data?: unknown }).data !== undefined) return (body as { data: T }).data
  }
  return body as T
}
