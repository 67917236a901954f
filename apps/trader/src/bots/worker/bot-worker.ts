// The bot worker: one per running bot, started anew at every start. Every way
// out but the filtered `fetch` goes before the host's first message arrives.
import { createBotWorkerCore } from './botWorkerCore'
import { lockDownScope } from './sandbox'

const scope = self as unknown as DedicatedWorkerGlobalScope
const post = scope.postMessage.bind(scope)
lockDownScope(scope)
const core = createBotWorkerCore(post, scope)
scope.addEventListener('message', (ev: MessageEvent) => void core.handle(ev.data))
