import type { CompilerReply, CompilerRequest } from './compilerWorkerCore'
import type { CompileOptions, CompileResult } from './transform'

/** What the page needs of the compiler's worker. */
export interface CompilerPort {
  postMessage(message: CompilerRequest): void
  terminate(): void
  onmessage: ((ev: { data: unknown }) => void) | null
  onerror: ((ev: { message?: string }) => void) | null
}

export interface BotCompiler {
  /** Never throws for faults in the text; throws only when the bundler cannot be loaded. */
  compile(text: string, options?: CompileOptions): Promise<CompileResult>
}

/**
 * The window's compiler: the first compile starts the worker; callers that come
 * while it loads wait for the same load; a failed load is forgotten, so the next
 * compile tries again.
 */
export function createBotCompiler(spawn: () => CompilerPort): BotCompiler {
  let starting: Promise<CompilerPort> | null = null
  let nextId = 0
  const waiting = new Map<number, { resolve: (r: CompileResult) => void; reject: (e: Error) => void }>()

  function fail(port: CompilerPort, attempt: Promise<CompilerPort>, error: Error): void {
    port.terminate()
    if (starting === attempt) starting = null
    for (const w of waiting.values()) w.reject(error)
    waiting.clear()
  }

  function start(): Promise<CompilerPort> {
    if (starting) return starting
    const attempt: Promise<CompilerPort> = new Promise<CompilerPort>((resolve, reject) => {
      const port = spawn()
      let ready = false
      port.onmessage = (ev) => {
        const m = ev.data as CompilerReply
        if (m?.type === 'ready') {
          ready = true
          resolve(port)
        } else if (m?.type === 'failed') {
          const e = new Error(m.error)
          fail(port, attempt, e)
          reject(e)
        } else if (m?.type === 'compiled') {
          const w = waiting.get(m.id)
          waiting.delete(m.id)
          w?.resolve(m.result)
        }
      }
      port.onerror = (ev) => {
        const e = new Error(ev.message || 'The bot compiler failed to load')
        fail(port, attempt, e)
        if (!ready) reject(e)
      }
    })
    starting = attempt
    return attempt
  }

  return {
    async compile(text, options = {}) {
      const port = await start()
      return new Promise<CompileResult>((resolve, reject) => {
        const id = ++nextId
        waiting.set(id, { resolve, reject })
        port.postMessage({ type: 'compile', id, text, minify: options.minify ?? false })
      })
    },
  }
}

let shared: BotCompiler | null = null

/** The compiler of this window, over the bundler's own worker. */
export function botCompiler(): BotCompiler {
  shared ??= createBotCompiler(
    () => new Worker(new URL('./bot-compiler-worker.ts', import.meta.url), { type: 'module', name: 'bot-compiler' }) as unknown as CompilerPort,
  )
  return shared
}
