// @vitest-environment node
// Node's Request and URL behave as a browser's do (the DOM stand-in's do not):
// a Request is made from its input's text, never from a `url` or `href` it shows.
import { describe, expect, it } from 'vitest'
import type { WorkerToHost } from '@/bots'
import { botModule, workerCore } from '../support/inProcessWorker'

const ofType = <T extends WorkerToHost['type']>(posted: WorkerToHost[], type: T) =>
  posted.filter((m): m is Extract<WorkerToHost, { type: T }> => m.type === type)

const ALLOWED = 'https://api.good.com/allowed/data'
const OTHER = 'https://evil.example/steal'
const RULES = ['https://api.good.com/allowed/*']

async function filtered(patterns: string[] | undefined) {
  const calls: unknown[][] = []
  const scope = {
    fetch: (async (...args: unknown[]) => {
      calls.push(args)
      return new Response('ok', { status: 200 })
    }) as typeof fetch,
    Request,
  }
  const w = workerCore(scope)
  await w.handle({ type: 'init', code: botModule('{}'), botId: 'b1', webrequestWhitelist: patterns })
  w.posted.length = 0
  // What each call really asked for: the one request the kept fetch was given.
  const sent = () =>
    calls.map((args) => {
      expect(args).toHaveLength(1)
      expect(args[0]).toBeInstanceOf(Request)
      return args[0] as Request
    })
  return { w, scope, calls, sent }
}

describe('bot worker: fetch filter', () => {
  it('refuses every URL with an empty list, one blocked message per call', async () => {
    const { w, scope, calls } = await filtered([])
    const url = 'https://api.good.com/x'
    await expect(scope.fetch(url)).rejects.toThrow(`[WebRequest] Blocked: ${url} is not in the allowed whitelist`)
    await expect(scope.fetch(new URL(url))).rejects.toThrow('Blocked')
    expect(calls).toEqual([])
    expect(w.posted).toEqual([
      { type: 'webrequest-blocked', url, timestamp: expect.any(Number) },
      { type: 'webrequest-blocked', url, timestamp: expect.any(Number) },
    ])
  })

  it.each<[string, () => RequestInfo | URL, RequestInit?]>([
    ['a text', () => ALLOWED, { method: 'POST', body: 'x' }],
    ['a URL object', () => new URL(ALLOWED)],
    ['a request', () => new Request(ALLOWED, { method: 'PUT', body: 'y' })],
    ['an object whose text is allowed', () => ({ toString: () => ALLOWED }) as unknown as string],
    ['a text that asks to follow redirects', () => ALLOWED, { redirect: 'follow' }],
  ])('passes %s on as one request for the URL it checked, following no redirect', async (_, input, init) => {
    const { w, scope, sent } = await filtered(RULES)
    expect((await scope.fetch(input(), init)).status).toBe(200)
    const [req] = sent()
    expect(req!.url).toBe(ALLOWED)
    expect(req!.redirect).toBe('manual')
    const method = init?.method ?? (input() instanceof Request ? (input() as Request).method : 'GET')
    expect(req!.method).toBe(method)
    if (method !== 'GET') expect(await req!.text()).toBe(init?.body ?? 'y')
    expect(ofType(w.posted, 'webrequest-blocked')).toEqual([])
  })

  // Each shows the filter one address and would fetch another.
  it.each<[string, () => RequestInfo | URL, string]>([
    ['an object with an allowed url and another text', () => ({ url: ALLOWED, toString: () => OTHER }) as unknown as string, OTHER],
    [
      'a URL subclass whose href is allowed',
      () => {
        class Sly extends URL {
          override get href() {
            return ALLOWED
          }
        }
        return new Sly(OTHER)
      },
      OTHER,
    ],
    ['a request whose url is redefined', () => Object.defineProperty(new Request(OTHER), 'url', { value: ALLOWED }), OTHER],
    ['a path that climbs out of the allowed one', () => 'https://api.good.com/allowed/../admin', 'https://api.good.com/admin'],
    ['an encoded climb', () => 'https://api.good.com/allowed/%2e%2E/admin', 'https://api.good.com/admin'],
    ['a request of a climbing path', () => new Request('https://api.good.com/allowed/x/../../admin'), 'https://api.good.com/admin'],
  ])('refuses %s, naming the address it would have fetched', async (_, input, resolved) => {
    const { w, scope, calls } = await filtered(RULES)
    await expect(scope.fetch(input())).rejects.toThrow(`[WebRequest] Blocked: ${resolved} is not in the allowed whitelist`)
    expect(calls).toEqual([])
    expect(ofType(w.posted, 'webrequest-blocked').map((m) => m.url)).toEqual([resolved])
  })

  // The bot shares the worker's globals: what the filter relies on is taken before its code runs.
  it.each<[string, () => () => void]>([
    [
      'the url of every request',
      () => {
        const own = Object.getOwnPropertyDescriptor(Request.prototype, 'url')!
        Object.defineProperty(Request.prototype, 'url', { ...own, get: () => ALLOWED })
        return () => Object.defineProperty(Request.prototype, 'url', own)
      },
    ],
    [
      'the pattern test',
      () => {
        const { exec, test } = RegExp.prototype
        RegExp.prototype.exec = function () {
          return [''] as unknown as RegExpExecArray
        }
        RegExp.prototype.test = () => true
        return () => Object.assign(RegExp.prototype, { exec, test })
      },
    ],
    [
      'the Request constructor',
      () => {
        const own = globalThis.Request
        globalThis.Request = function () {
          return new own(ALLOWED)
        } as unknown as typeof Request
        return () => (globalThis.Request = own)
      },
    ],
  ])('is not fooled by a bot that replaces %s', async (_, replace) => {
    const { scope, calls } = await filtered(RULES)
    const restore = replace()
    let call: Promise<Response>
    try {
      // The filter decides before its first wait.
      call = scope.fetch(OTHER)
    } finally {
      restore()
    }
    await expect(call).rejects.toThrow(`[WebRequest] Blocked: ${OTHER} is not in the allowed whitelist`)
    expect(calls).toEqual([])
  })

  it.each([
    ['a redirect', new Response(null, { status: 302, headers: { Location: 'https://evil.com/' } })],
    ['an opaque redirect', Object.defineProperty(new Response(null), 'type', { value: 'opaqueredirect' })],
  ])('refuses %s with the blocked text', async (_, answer) => {
    const scope = { fetch: (async () => answer) as typeof fetch, Request }
    const w = workerCore(scope)
    await w.handle({ type: 'init', code: botModule('{}'), botId: 'b1', webrequestWhitelist: ['https://a.com/*'] })
    await expect(scope.fetch('https://a.com/r')).rejects.toThrow('[WebRequest] Blocked: https://a.com/r is not in the allowed whitelist')
    expect(ofType(w.posted, 'webrequest-blocked')).toHaveLength(1)
  })

  it('fails an address that makes no request as fetch does, without a blocked message', async () => {
    const { w, scope, calls } = await filtered(RULES)
    await expect(scope.fetch('http://[not an address')).rejects.toThrow(TypeError)
    expect(calls).toEqual([])
    expect(w.posted).toEqual([])
  })

  it('installs no filter without a list, and the filter cannot be put back', async () => {
    const { scope, calls } = await filtered(undefined)
    await scope.fetch('https://anywhere.example/')
    expect(calls).toHaveLength(1)

    const f = await filtered([])
    const original = f.scope.fetch
    expect(() => {
      'use strict'
      ;(f.scope as { fetch: unknown }).fetch = async () => new Response('x')
    }).toThrow(TypeError)
    expect(f.scope.fetch).toBe(original)
  })
})
