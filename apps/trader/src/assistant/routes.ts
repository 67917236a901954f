import { route, routeTable } from '@/core'

/** The assistant's questions, analyses and saved conversations. */
export const assistantRoutes = routeTable({
  ai: {
    chat: route('post', '/ai/chat'),
    chatStream: route('post', '/ai/chat/stream'),
    analyze: route('post', '/ai/analyze'),
    analyzeStream: route('post', '/ai/analyze/stream'),
    risk: route('post', '/ai/risk'),
    buildBot: route('post', '/ai/build-bot'),
    conversations: {
      list: route('get', '/ai/conversations'),
      get: route('get', '/ai/conversations/{id}'),
      delete: route('delete', '/ai/conversations/{id}'),
    },
  },
})
