import { createBotWorkerCore, type BotWorkerScope, type ModuleLoader } from '@/bots/worker/botWorkerCore'
import type { BotWorkerPort, WorkerToHost } from '@/bots'

// Evaluates the compiled code as the worker does (a strict function body of
// module, exports and defineBot), without the blob import a browser needs.
export const functionLoader: ModuleLoader = async (code) =>
  new Function('module', 'exports', 'defineBot', `"use strict";\n${code}`) as never

/** The worker core driven directly: what it posts is collected. */
export function workerCore(scope: BotWorkerScope = {}) {
  const posted: WorkerToHost[] = []
  const core = createBotWorkerCore((m) => posted.push(m), scope, functionLoader)
  return { posted, handle: core.handle, context: core.context }
}

/**
 * A bot worker in this thread: the real worker core behind a port that delivers
 * messages asynchronously in both directions, like a worker does.
 */
export function inProcessWorkerFactory(scope: BotWorkerScope = {}) {
  const spawned: Array<BotWorkerPort & { terminated: boolean; received: unknown[] }> = []
  const spawn = (): BotWorkerPort => {
    const port = {
      terminated: false,
      received: [] as unknown[],
      onmessage: null as BotWorkerPort['onmessage'],
      onerror: null as BotWorkerPort['onerror'],
      postMessage(m: unknown) {
        if (port.terminated) return
        port.received.push(m)
        const copy = structuredClone(m)
        queueMicrotask(() => {
          if (!port.terminated) void core.handle(copy)
        })
      },
      terminate() {
        port.terminated = true
      },
    }
    const core = createBotWorkerCore(
      (m) => {
        const copy = structuredClone(m)
        queueMicrotask(() => {
          if (!port.terminated) port.onmessage?.({ data: copy })
        })
      },
      scope,
      functionLoader,
    )
    spawned.push(port)
    return port
  }
  return { spawn, spawned }
}

/** A bot module as the compiler emits it: `module.exports` reassigned, the definition as `default`. */
export function botModule(definitionSource: string): string {
  return `module.exports = { __esModule: true, get default() { return stdin_default } };\nvar stdin_default = defineBot(${definitionSource});`
}
