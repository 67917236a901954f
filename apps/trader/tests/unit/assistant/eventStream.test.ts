import { describe, expect, it } from 'vitest'
import { readEventStream } from '@/assistant/eventStream'

const enc = new TextEncoder()

/** An answer whose body arrives in exactly these chunks. */
function answer(chunks: (string | Uint8Array)[], status = 200): Response {
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      for (const x of chunks) c.enqueue(typeof x === 'string' ? enc.encode(x) : x)
      c.close()
    },
  })
  return new Response(body, { status })
}

async function read(chunks: (string | Uint8Array)[]) {
  const pieces: string[] = []
  const ids: (string | number)[] = []
  await readEventStream(answer(chunks), { onText: (p) => pieces.push(p), onConversationId: (id) => ids.push(id) })
  return { pieces, ids }
}

const bytes = (s: string) => enc.encode(s)
const euro = bytes('data: {"delta":"5 €"}\n') // "€" is three bytes
const cutInEuro = euro.indexOf(0xe2) + 1

describe('readEventStream', () => {
  it.each([
    ['an id, three pieces and [DONE]', ['data: {"conversation_id":7}\n', 'data: {"delta":"Hola"}\n', 'data: {"delta":" mundo"}\n', 'data: {"delta":"!"}\n', 'data: [DONE]\n'], ['Hola', ' mundo', '!'], [7]],
    ['a line split over two chunks is read once, whole', ['data: {"del', 'ta":"uno"}\ndata: [DONE]\n'], ['uno'], []],
    ['a character split over two chunks', [euro.slice(0, cutInEuro), euro.slice(cutInEuro)], ['5 €'], []],
    ['a piece that is not JSON is a piece as written', ['data: hola\n', 'data:   \n'], ['hola'], []],
    ['content and text stand in for delta', ['data: {"content":"a"}\ndata: {"text":"b"}\ndata: {"delta":""}\n'], ['a', 'b'], []],
    ['a conversation id given as text', ['data: {"conversation_id":"c-9"}\n'], [], ['c-9']],
    ['other lines are ignored', [': keep-alive\nevent: x\n\nid: 3\ndata: {"delta":"z"}\r\n'], ['z'], []],
    ['nothing after [DONE] is read', ['data: {"delta":"a"}\ndata: [DONE]\ndata: {"delta":"b"}\n'], ['a'], []],
    ['the end of the body ends an unfinished last line', ['data: {"delta":"fin"}'], ['fin'], []],
  ] as const)('%s', async (_what, chunks, pieces, ids) => {
    expect(await read([...chunks])).toEqual({ pieces, ids })
  })

  it.each([
    ['an empty error body', 500, '', 'HTTP 500'],
    ["the server's JSON message", 422, '{"message":"Validation failed","statusCode":422}', 'Validation failed'],
    ['a text body as sent', 502, 'Bad gateway\n', 'Bad gateway'],
  ])('fails on %s', async (_what, status, body, message) => {
    await expect(readEventStream(answer(body ? [body] : [], status), { onText: () => {} })).rejects.toThrow(message)
  })
})
