import { defineStore } from 'pinia'
import { apiRequest, brokerBaseUrl, useAuthStore, useBrokerStore, type ApiRoute } from '@/core'
import { assistantRoutes } from './routes'
import { readEventStream, type StreamHandlers } from './eventStream'

export type AiMode = 'chat' | 'analyze' | 'risk' | 'build-bot'

export interface ChatMessage {
  message: string
  type: 'request' | 'response'
}

export interface ConversationSummary {
  id: string | number
  title: string
  updated_at: string
}

export interface AiBotDraft {
  name?: string
  description?: string
  symbol?: string
  timeframe?: string
  code?: string
}

export const NO_CONNECTION = 'No se pudo conectar con el servidor.'

const TAG = /<\/?[A-Za-z_]+>/g

/** Removes simple tags ("<b>", "</think>") the way stored answers may carry them. */
export function stripTags(text: string): string {
  return text.replace(TAG, '').trim()
}

/** The text of a whole answer: a text, or the first text field of an object, else the object as JSON. */
export function answerText(answer: unknown): string {
  if (typeof answer === 'string') return answer
  if (answer && typeof answer === 'object') {
    const o = answer as Record<string, unknown>
    for (const key of ['content', 'assessment', 'message', 'response'] as const) {
      if (typeof o[key] === 'string') return o[key] as string
    }
  }
  return JSON.stringify(answer)
}

function botOf(answer: unknown): AiBotDraft | null {
  if (!answer || typeof answer !== 'object') return null
  const o = answer as { bot?: unknown; data?: { bot?: unknown } }
  const bot = o.bot ?? o.data?.bot
  return bot && typeof bot === 'object' ? (bot as AiBotDraft) : null
}

/** A built bot as the Markdown answer the chat shows, its code in a fenced block named after it. */
export function botMarkdown(answer: unknown): string {
  const bot = botOf(answer)
  if (!bot || typeof bot.code !== 'string' || !bot.code) return answerText(answer)
  const lines = [`**${bot.name || 'Bot'}**`]
  if (bot.description) lines.push(bot.description)
  lines.push('')
  const where = [bot.symbol, bot.timeframe].filter((x) => !!x)
  if (where.length > 0) lines.push(`> ${where.join(' · ')}`, '')
  lines.push('```typescript [' + (bot.name || 'bot') + '.ts]', bot.code, '```')
  return lines.join('\n')
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '')
const isAbort = (e: unknown) => e instanceof DOMException ? e.name === 'AbortError' : (e as { name?: string })?.name === 'AbortError'

// The running request; an older one that ends late must not reset a newer one's state.
let runSeq = 0

async function postStream(
  store: { abortController: AbortController | null },
  route: ApiRoute,
  body: Record<string, unknown>,
  handlers: StreamHandlers,
): Promise<void> {
  const controller = new AbortController()
  store.abortController = controller
  const headers: Record<string, string> = { 'Content-Type': 'application/json' }
  const token = useAuthStore().token
  if (token) headers.Authorization = `Bearer ${token}`
  const base = brokerBaseUrl(useBrokerStore().selectedBroker?.server)
  const response = await fetch(base + route.uri(), {
    method: 'POST',
    headers,
    body: JSON.stringify(body),
    signal: controller.signal,
  })
  await readEventStream(response, handlers)
}

export const useAiStore = defineStore('ai', {
  state: () => ({
    messages: [] as ChatMessage[],
    isStreaming: false,
    abortController: null as AbortController | null,
    activeMode: 'chat' as AiMode,
    conversationId: null as string | number | null,
    conversations: [] as ConversationSummary[],
    loadingConversations: false,
  }),
  actions: {
    setMode(mode: AiMode) {
      this.activeMode = mode
    },

    chatStream(text: string, handlers: StreamHandlers) {
      return postStream(this, assistantRoutes.ai.chatStream, { message: text, conversation_id: this.conversationId ?? null }, handlers)
    },

    analyzeStream(symbol: string | null | undefined, text: string, handlers: StreamHandlers) {
      return postStream(
        this,
        assistantRoutes.ai.analyzeStream,
        { symbol: symbol ?? '', message: text, conversation_id: this.conversationId ?? null },
        handlers,
      )
    },

    async risk(text: string): Promise<string> {
      try {
        return answerText(await apiRequest({ method: assistantRoutes.ai.risk, body: { message: text } }))
      } catch (e) {
        throw new Error(messageOf(e) || NO_CONNECTION)
      }
    },

    async buildBot(text: string): Promise<string> {
      try {
        return botMarkdown(await apiRequest({ method: assistantRoutes.ai.buildBot, body: { message: text } }))
      } catch (e) {
        throw new Error(messageOf(e) || NO_CONNECTION)
      }
    },

    async sendMessage(text: string, symbol?: string | null) {
      // One answer at a time per window, however many panels heard the send.
      if (this.isStreaming) return
      const run = ++runSeq
      this.messages.push({ message: text, type: 'request' })
      this.isStreaming = true
      this.messages.push({ message: '', type: 'response' })
      // The answer itself, so a cleared list never takes a late piece.
      const answer = this.messages[this.messages.length - 1]
      const handlers: StreamHandlers = {
        onText: (piece) => {
          answer.message += piece
        },
        onConversationId: (id) => {
          if (run === runSeq) this.conversationId = id
        },
      }
      try {
        switch (this.activeMode) {
          case 'chat':
            await this.chatStream(text, handlers)
            break
          case 'analyze':
            await this.analyzeStream(symbol ?? '', text, handlers)
            break
          case 'risk':
            answer.message = await this.risk(text)
            break
          case 'build-bot':
            answer.message = await this.buildBot(text)
            break
        }
      } catch (e) {
        if (!isAbort(e)) answer.message = `Error: ${messageOf(e) || NO_CONNECTION}`
      } finally {
        if (run === runSeq) {
          this.isStreaming = false
          this.abortController = null
        }
      }
    },

    stopStreaming() {
      this.abortController?.abort()
      this.abortController = null
      this.isStreaming = false
    },

    clearMessages() {
      this.stopStreaming()
      this.messages = []
      this.conversationId = null
    },

    async fetchConversations() {
      this.loadingConversations = true
      try {
        const answer = await apiRequest<unknown>({ method: assistantRoutes.ai.conversations.list, params: { limit: 50, offset: 0 } })
        const list = Array.isArray(answer) ? answer : (answer as { conversations?: unknown })?.conversations
        this.conversations = Array.isArray(list) ? (list as ConversationSummary[]) : []
      } catch {
        this.conversations = []
      } finally {
        this.loadingConversations = false
      }
    },

    async loadConversation(id: string | number) {
      this.stopStreaming()
      const answer = await apiRequest<{ messages?: { role?: string; content?: string }[] }>({
        method: assistantRoutes.ai.conversations.get,
        params: { id },
      })
      const list = Array.isArray(answer?.messages) ? answer.messages : []
      this.messages = list.map((m) => ({
        message: stripTags(String(m.content ?? '')),
        type: m.role === 'user' ? 'request' : 'response',
      }))
      this.conversationId = id
    },

    async deleteConversation(id: string | number) {
      await apiRequest({ method: assistantRoutes.ai.conversations.delete, params: { id } })
      this.conversations = this.conversations.filter((c) => c.id !== id)
      if (this.conversationId === id) {
        this.stopStreaming()
        this.messages = []
        this.conversationId = null
      }
    },
  },
})
