// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { apiRequest, setApiClient } from '@/core/api/request'
import { apiRoutes } from '@/core/api/routes'
import { positionRoutes } from '@/trading/positions/routes'
import { brokerBaseUrl, cleanParams, createBrokerHttpClient } from '@/core/api/brokerClient'
import { buildQuery } from '@/core/api/http'
import { ApiError } from '@/core/api/errors'
import { startPeer, type Answer, type Seen } from '../support/httpPeer'

let peer: Awaited<ReturnType<typeof startPeer>>
let next: (req: Seen) => Answer = () => ({ body: { data: null } })
let token = ''

beforeAll(async () => {
  peer = await startPeer((req) => next(req))
  setApiClient(createBrokerHttpClient({ getBrokerServer: () => peer.origin, getAuthToken: () => token }))
})
afterAll(async () => {
  setApiClient(null)
  await peer.close()
})
beforeEach(() => {
  peer.seen.length = 0
  token = ''
  next = () => ({ body: { data: null } })
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

describe('brokerBaseUrl', () => {
  it.each([
    ['broker.example.com/', 'https://broker.example.com/app'],
    ['  HTTPS://Broker.example.com/app ', 'HTTPS://Broker.example.com/app'],
    ['https://broker.example.com/api', 'https://broker.example.com/api/app'],
    ['http://10.0.0.2:9000//', 'http://10.0.0.2:9000/app'],
    ['LOCALHOST:8080', 'http://LOCALHOST:8080/app'],
    ['localhost:8081', 'https://localhost:8081/app'],
    ['', ''],
    [null, ''],
  ])('%j -> %j', (server, base) => {
    expect(brokerBaseUrl(server)).toBe(base)
  })
})

describe('query cleaning and encoding', () => {
  it.each([
    [{ symbols: ['EURUSD', '', null, 'GBPUSD'], page: '', limit: 0 }, 'symbols=EURUSD,GBPUSD&limit=0'],
    [{ ids: [] }, ''],
    [{ a: undefined, b: null, c: false }, 'c=false'],
    [{ q: 'a b:c$d,e&f=g/h' }, 'q=a+b:c$d,e%26f%3Dg%2Fh'],
    [{ when: '2026-01-02T03:04:05Z' }, 'when=2026-01-02T03:04:05Z'],
  ])('%j -> %j', (params, query) => {
    expect(buildQuery(cleanParams(params))).toBe(query)
  })
})

describe('apiRequest', () => {
  it('sends path parameters in the path and again in the query, with the bearer token', async () => {
    token = 'tok-1'
    await apiRequest({ method: apiRoutes.accounts.getPermissions, params: { id: 7 } })
    expect(peer.seen[0]).toMatchObject({ method: 'GET', url: '/app/accounts/7/permissions?id=7' })
    expect(peer.seen[0].headers.authorization).toBe('Bearer tok-1')
  })

  it('puts the fixed query part first and adds the call params after it', async () => {
    await apiRequest({ method: positionRoutes.orders.listPending, params: { account_id: 3 } })
    expect(peer.seen[0].url).toBe('/app/orders?status=ACCEPTED&type=LIMIT&type=STOP&account_id=3')
    expect(peer.seen[0].headers.authorization).toBeUndefined()
  })

  it('sends the verb, JSON body and extra headers', async () => {
    next = () => ({ body: { data: { ok: 1 } } })
    const out = await apiRequest({
      method: apiRoutes.auth.login,
      body: { login: '5' },
      headers: { 'X-App-Variant': 'trader' },
    })
    expect(out).toEqual({ ok: 1 })
    expect(peer.seen[0]).toMatchObject({ method: 'POST', url: '/app/auth/login', body: { login: '5' } })
    expect(peer.seen[0].headers['x-app-variant']).toBe('trader')
    expect(peer.seen[0].headers['content-type']).toBe('application/json')
  })

  it.each([
    ['a known text code', { statusCode: 'TOKEN_EXPIRED', data: { a: 1 } }, 'Tu sesión ha expirado. Por favor, inicia sesión nuevamente'],
    ['a numeric code', { statusCode: 404 }, 'Recurso no encontrado'],
    ['a numeric code as text', { statusCode: '503', data: 1 }, 'Servicio no disponible'],
  ])('fails a 200 answer with %s', async (_n, body, message) => {
    next = () => ({ body })
    const err = await apiRequest({ method: apiRoutes.auth.me }).catch((e) => e)
    expect(err).toBeInstanceOf(Error)
    expect(err.message).toBe(message)
    expect(err.body).toBeUndefined()
  })

  it.each([
    ['an unknown statusCode', { statusCode: 'FINE', data: 5 }, 5],
    ['an empty statusCode', { statusCode: '', data: 'x' }, 'x'],
    ['no data', { items: [1], meta: { total: 1 } }, { items: [1], meta: { total: 1 } }],
  ])('returns the answer for %s', async (_n, body, want) => {
    next = () => ({ body })
    expect(await apiRequest({ method: apiRoutes.auth.me })).toEqual(want)
  })

  it.each([
    ['a 422 with errors keeps the client message', 422, { errors: [{ field: 'email', message: 'is invalid' }] }, 'Request failed with status code 422', undefined],
    ['a 500 with an error code', 500, { error: { code: 'X1' } }, 'X1', 'X1'],
    ['an error object with message', 400, { error: { message: 'bad', code: 'B' } }, 'bad', 'B'],
    ['an error text', 403, { error: 'nope' }, 'nope', undefined],
    ['a message', 404, { message: 'missing' }, 'missing', undefined],
  ])('error answers: %s', async (_n, status, body, message, code) => {
    next = () => ({ status, body })
    const err = (await apiRequest({ method: apiRoutes.auth.me }).catch((e) => e)) as ApiError
    expect(err.message).toBe(message)
    expect(err.code).toBe(code)
    expect(err.status).toBe(status)
    expect(err.body).toEqual(body)
  })

  it('passes a connection failure on unchanged', async () => {
    setApiClient(createBrokerHttpClient({ getBrokerServer: () => 'http://127.0.0.1:1', getAuthToken: () => '' }))
    try {
      const err = await apiRequest({ method: apiRoutes.auth.me }).catch((e) => e)
      expect(err).toBeInstanceOf(TypeError)
      expect(err.status).toBeUndefined()
    } finally {
      setApiClient(createBrokerHttpClient({ getBrokerServer: () => peer.origin, getAuthToken: () => token }))
    }
  })

  it('fails at once without a client', async () => {
    setApiClient(null)
    try {
      await expect(apiRequest({ method: apiRoutes.auth.me })).rejects.toThrow(/not configured/)
    } finally {
      setApiClient(createBrokerHttpClient({ getBrokerServer: () => peer.origin, getAuthToken: () => token }))
    }
  })
})
