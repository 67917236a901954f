// Public surface of the assistant: its store, the chat panel and the chart's button.
export { assistantRoutes } from './routes'
export { useAiStore, stripTags, answerText, botMarkdown, NO_CONNECTION, type AiMode, type ChatMessage, type ConversationSummary, type AiBotDraft } from './aiStore'
export { readEventStream, type StreamHandlers } from './eventStream'
export { renderMarkdown } from './markdown'
export { splitMessage, isRunnable, languageName, type MessagePart } from './messageParts'
export { AI_MODES, CHAT_HINTS, DEFAULT_PLACEHOLDER, hintDeck, shuffled, type ModeInfo } from './modes'
export { default as ChatContainer } from './ChatContainer.vue'
export { default as ChatButton } from './ChatButton.vue'
export { default as ChatMessages } from './ChatMessages.vue'
export { default as ChatInput } from './ChatInput.vue'
export { default as ChatHistory } from './ChatHistory.vue'
export { default as CodeBlock } from './CodeBlock.vue'

declare module '@/core' {
  interface BusEvents {
    /** Show or hide the chat beside the charts. */
    'chat:open': undefined
    'chat:message:send': { message: string; symbol: string | null }
  }
}
