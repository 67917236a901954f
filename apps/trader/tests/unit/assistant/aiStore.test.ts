// @vitest-environment node
/// <reference types="node" />
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createBrokerHttpClient, setApiClient, useAuthStore, useBrokerStore } from '@/core'
import { useAiStore } from '@/assistant'

interface Seen { method: string; url: string; auth: string | undefined; body: any }
type Reply = (res: ServerResponse, req: IncomingMessage) => void

const seen: Seen[] = []
let reply: Reply = (res) => res.end()
let closed: Promise<void> = Promise.resolve()
let origin = ''
const server = createServer((req, res) => {
  let raw = ''
  req.on('data', (c) => (raw += c))
  req.on('end', () => {
    seen.push({ method: req.method ?? '', url: req.url ?? '', auth: req.headers.authorization, body: raw ? JSON.parse(raw) : undefined })
    reply(res, req)
  })
})

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms))
const json = (status: number, body: unknown): Reply => (res) => {
  res.writeHead(status, { 'Content-Type': 'application/json' })
  res.end(body === undefined ? '' : JSON.stringify(body))
}
/** Writes each chunk on its own, a moment apart, as a stream answer. */
const events = (chunks: string[]): Reply => (res) => {
  res.writeHead(200, { 'Content-Type': 'text/event-stream' })
  void (async () => {
    for (const c of chunks) {
      res.write(c)
      await wait(5)
    }
    res.end()
  })()
}

beforeAll(async () => {
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})
afterAll(async () => {
  setApiClient(null)
  server.closeAllConnections()
  await new Promise((r) => server.close(r))
})
beforeEach(() => {
  setActivePinia(createPinia())
  useBrokerStore().selectedBroker = { uuid: 'b', name: 'Local', server: origin }
  useAuthStore().token = 'tok-1'
  setApiClient(createBrokerHttpClient({ getBrokerServer: () => origin, getAuthToken: () => 'tok-1' }))
  seen.length = 0
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

describe('the ai store', () => {
  it('streams a chat answer, keeps the conversation id and sends it with the next question', async () => {
    const ai = useAiStore()
    reply = events(['data: {"conversation_id":41}\n', 'data: {"delta":"Hola, "}\ndata: {"del', 'ta":"¿qué tal?"}\n', 'data: [DONE]\n'])
    await ai.sendMessage('hola', 'EURUSD')
    expect(ai.messages).toEqual([
      { message: 'hola', type: 'request' },
      { message: 'Hola, ¿qué tal?', type: 'response' },
    ])
    expect(ai.conversationId).toBe(41)
    expect(ai.isStreaming).toBe(false)
    expect(seen[0]).toMatchObject({ method: 'POST', url: '/app/ai/chat/stream', auth: 'Bearer tok-1', body: { message: 'hola', conversation_id: null } })

    ai.setMode('analyze')
    reply = events(['data: {"delta":"ok"}\n', 'data: [DONE]\n'])
    await ai.sendMessage('¿tendencia?', 'GBPUSD')
    expect(seen[1]).toMatchObject({ url: '/app/ai/analyze/stream', body: { symbol: 'GBPUSD', message: '¿tendencia?', conversation_id: 41 } })
    await ai.sendMessage('¿y ahora?', null)
    expect(seen[2].body.symbol).toBe('')
    expect(ai.messages).toHaveLength(6)
  })

  it.each([
    ['a server error with an empty body', json(500, undefined), 'Error: HTTP 500'],
    ['a refusal with its message', json(422, { message: 'Validation failed', statusCode: 422 }), 'Error: Validation failed'],
    ['a dropped connection', (res: ServerResponse) => res.destroy(), /^Error: .+/],
  ])('shows %s as the answer', async (_what, r, shown) => {
    reply = r as Reply
    const ai = useAiStore()
    await ai.sendMessage('hola')
    expect(ai.messages[1].message).toMatch(shown)
    expect(ai.isStreaming).toBe(false)
  })

  it('stops a running stream and keeps what had arrived', async () => {
    let gone!: () => void
    closed = new Promise((r) => (gone = r))
    reply = (res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' })
      res.write('data: {"conversation_id":5}\ndata: {"delta":"medio "}\n')
      res.on('close', gone) // never ends by itself
    }
    const ai = useAiStore()
    const done = ai.sendMessage('largo')
    await expect.poll(() => ai.messages[1]?.message).toBe('medio ')
    ai.stopStreaming()
    await done
    await closed
    expect(ai.messages[1].message).toBe('medio ')
    expect(ai.isStreaming).toBe(false)
    expect(ai.conversationId).toBe(5)
  })

  it('answers risk and build-bot questions whole', async () => {
    const ai = useAiStore()
    ai.setMode('risk')
    reply = json(200, { data: { content: '**Riesgo bajo.**' } })
    await ai.sendMessage('¿riesgo?')
    expect(seen[0]).toMatchObject({ url: '/app/ai/risk', body: { message: '¿riesgo?' } })
    expect(ai.messages[1].message).toBe('**Riesgo bajo.**')

    ai.setMode('build-bot')
    reply = json(200, { data: { bot: { name: 'SMA Cross', description: 'Cruce de medias.', symbol: 'EURUSD', timeframe: '5m', code: 'onInit(ctx) {}' } } })
    await ai.sendMessage('un bot')
    expect(ai.messages[3].message).toBe(
      ['**SMA Cross**', 'Cruce de medias.', '', '> EURUSD · 5m', '', '```typescript [SMA Cross.ts]', 'onInit(ctx) {}', '```'].join('\n'),
    )
    reply = json(200, { data: { bot: { name: 'x' }, message: 'Sin código' } })
    await ai.sendMessage('otro')
    expect(ai.messages[5].message).toBe('Sin código') // no code: read like a risk answer
    expect(ai.conversationId).toBeNull()
  })

  it('lists, loads and deletes conversations', async () => {
    const ai = useAiStore()
    reply = json(500, { message: 'down' })
    await ai.fetchConversations()
    expect(ai.conversations).toEqual([])
    expect(ai.loadingConversations).toBe(false)

    const list = [{ id: 1, title: 'a', updated_at: '2026-01-01T00:00:00.000Z' }, { id: 2, title: 'b', updated_at: '2026-01-02T00:00:00.000Z' }]
    reply = json(200, { data: { conversations: list } })
    await ai.fetchConversations()
    expect(seen.at(-1)!.url).toBe('/app/ai/conversations?limit=50&offset=0')
    expect(ai.conversations).toEqual(list)

    reply = json(200, { data: { messages: [{ role: 'user', content: ' <b>hola</b> ' }, { role: 'assistant', content: '<think>x</think> 1 < 2 y 3 > 2' }] } })
    await ai.loadConversation(2)
    expect(ai.messages).toEqual([
      { message: 'hola', type: 'request' },
      { message: 'x 1 < 2 y 3 > 2', type: 'response' },
    ])
    expect(ai.conversationId).toBe(2)

    reply = json(404, { message: 'Conversation not found' })
    await expect(ai.loadConversation(9)).rejects.toThrow('Conversation not found')
    await expect(ai.deleteConversation(2)).rejects.toThrow('Conversation not found')
    expect(ai.messages).toHaveLength(2)

    reply = json(200, { data: { id: 1, deleted: true } })
    await ai.deleteConversation(1)
    expect(ai.conversations.map((c) => c.id)).toEqual([2])
    expect(ai.messages).toHaveLength(2) // not the open one
    await ai.deleteConversation(2)
    expect(seen.at(-1)).toMatchObject({ method: 'DELETE', url: '/app/ai/conversations/2?id=2' })
    expect(ai.messages).toEqual([])
    expect(ai.conversationId).toBeNull()
  })
})
