// Reader of the assistant's server-sent events: "data: " lines carrying a
// conversation id, text pieces, or "[DONE]".

export interface StreamHandlers {
  onText: (piece: string) => void
  onConversationId?: (id: string | number) => void
}

const PREFIX = 'data: '

function textPiece(obj: Record<string, unknown>): string {
  for (const key of ['delta', 'content', 'text'] as const) {
    const v = obj[key]
    if (v !== undefined && v !== null) return typeof v === 'string' ? v : String(v)
  }
  return ''
}

/** Handles one line; true when it was "[DONE]". */
function readLine(line: string, h: StreamHandlers): boolean {
  if (!line.startsWith(PREFIX)) return false
  const rest = line.slice(PREFIX.length).trim()
  if (rest === '[DONE]') return true
  let parsed: unknown
  try {
    parsed = JSON.parse(rest)
  } catch {
    if (rest) h.onText(rest)
    return false
  }
  if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
    const obj = parsed as Record<string, unknown>
    if ('conversation_id' in obj && !('delta' in obj)) {
      const id = obj.conversation_id
      if ((typeof id === 'string' && id) || typeof id === 'number') h.onConversationId?.(id)
      return false
    }
    const piece = textPiece(obj)
    if (piece) h.onText(piece)
    return false
  }
  // A bare JSON value (a number, a quoted text) is a piece as written.
  if (rest) h.onText(typeof parsed === 'string' ? parsed : rest)
  return false
}

/**
 * Reads a stream answer to its end or to "[DONE]". A line may arrive over
 * several chunks, and a character over two: the decoder keeps the unfinished
 * bytes and the buffer the unfinished line.
 */
export async function readEventStream(response: Response, h: StreamHandlers): Promise<void> {
  if (!response.ok) {
    let text = ''
    try {
      text = (await response.text()).trim()
    } catch {
      // the status alone says it
    }
    throw new Error(errorText(text) || `HTTP ${response.status}`)
  }
  if (!response.body) return
  const reader = response.body.getReader()
  const decoder = new TextDecoder('utf-8')
  let buffer = ''
  try {
    for (;;) {
      const { value, done } = await reader.read()
      if (done) break
      buffer += decoder.decode(value, { stream: true })
      let cut = buffer.indexOf('\n')
      while (cut >= 0) {
        const line = buffer.slice(0, cut).replace(/\r$/, '')
        buffer = buffer.slice(cut + 1)
        if (readLine(line, h)) return
        cut = buffer.indexOf('\n')
      }
    }
    buffer += decoder.decode()
    if (buffer) readLine(buffer.replace(/\r$/, ''), h)
  } finally {
    // Stops the download when "[DONE]" came before the body's end.
    reader.cancel().catch(() => {})
  }
}

// The server's error bodies are JSON with a message; anything else is shown as sent.
function errorText(body: string): string {
  if (!body) return ''
  try {
    const j = JSON.parse(body) as { message?: unknown; error?: { message?: unknown } }
    const m = j?.message ?? j?.error?.message
    if (typeof m === 'string' && m) return m
  } catch {
    // not JSON
  }
  return body
}
