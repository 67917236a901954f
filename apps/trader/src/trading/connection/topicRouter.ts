import { computed, shallowRef, triggerRef } from 'vue'
import { log } from '@/core'
import type { MessageHandler, WsServerFrame } from './frames'

function asList(topics: string | string[]): string[] {
  return Array.isArray(topics) ? [...topics] : [topics]
}

function callAll(set: Set<MessageHandler>, frame: WsServerFrame, failure: string) {
  if (set.size === 1) {
    // The usual case on the hot path: one handler, no copy.
    const [only] = set
    try {
      only(frame)
    } catch (e) {
      log.error(failure, e)
    }
    return
  }
  // A copy, so a handler that unsubscribes does not disturb this round.
  for (const h of [...set]) {
    try {
      h(frame)
    } catch (e) {
      log.error(failure, e)
    }
  }
}

/**
 * The topics the window follows and the handlers of each. A topic ending in ":*"
 * also receives every topic that starts with what precedes the "*".
 */
export function createTopicRouter() {
  const subscriptionSet = shallowRef(new Set<string>())
  const handlerMap = shallowRef(new Map<string, Set<MessageHandler>>())
  // Wildcard topics with handlers, in the order they were first registered.
  let wildcards: string[] = []

  function forgetHandlers(topic: string) {
    handlerMap.value.delete(topic)
    if (topic.endsWith(':*')) wildcards = wildcards.filter((w) => w !== topic)
  }

  return {
    subscriptions: computed(() => [...subscriptionSet.value]),
    handlers: handlerMap,
    topics: () => [...subscriptionSet.value],

    /** Follows the topics (with the handler, if any); returns them as a list. */
    add(topics: string | string[], handler?: MessageHandler): string[] {
      const list = asList(topics)
      const subs = subscriptionSet.value
      const handlers = handlerMap.value
      for (const topic of list) {
        subs.add(topic)
        if (!handler) continue
        let set = handlers.get(topic)
        if (!set) {
          set = new Set()
          handlers.set(topic, set)
          if (topic.endsWith(':*')) wildcards.push(topic)
        }
        set.add(handler)
      }
      triggerRef(subscriptionSet)
      if (handler) triggerRef(handlerMap)
      return list
    },

    /**
     * Drops the handler from the topics (all handlers without one); returns the
     * topics no longer followed. A topic another handler still needs stays.
     */
    remove(topics: string | string[], handler?: MessageHandler): string[] {
      const subs = subscriptionSet.value
      const handlers = handlerMap.value
      const forgotten: string[] = []
      for (const topic of asList(topics)) {
        if (handler) {
          const set = handlers.get(topic)
          if (set) {
            set.delete(handler)
            if (set.size > 0) continue
            forgetHandlers(topic)
          }
        } else {
          forgetHandlers(topic)
        }
        if (subs.delete(topic)) forgotten.push(topic)
      }
      triggerRef(subscriptionSet)
      triggerRef(handlerMap)
      return forgotten
    },

    /** Forgets every topic and handler. */
    clear() {
      subscriptionSet.value = new Set()
      handlerMap.value = new Map()
      wildcards = []
    },

    deliver(frame: WsServerFrame & { topic: string }) {
      const handlers = handlerMap.value
      const exact = handlers.get(frame.topic)
      if (exact) callAll(exact, frame, '❌ Error in message handler:')
      for (const w of wildcards) {
        if (w === frame.topic || !frame.topic.startsWith(w.slice(0, -1))) continue
        const set = handlers.get(w)
        if (set) callAll(set, frame, '❌ Error in wildcard message handler:')
      }
    },
  }
}

export type TopicRouter = ReturnType<typeof createTopicRouter>
