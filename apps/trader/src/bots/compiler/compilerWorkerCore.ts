import { transformBot, type Bundler, type CompileResult } from './transform'

export type CompilerRequest = { type: 'compile'; id: number; text: string; minify: boolean }

export type CompilerReply =
  | { type: 'ready' }
  | { type: 'failed'; error: string }
  | { type: 'compiled'; id: number; result: CompileResult }

/** The compiler worker: loads the bundler at once, then answers compiles in any order they finish. */
export function startCompilerWorker(post: (reply: CompilerReply) => void, load: () => Promise<Bundler>) {
  const bundler = load().then(
    (b) => {
      post({ type: 'ready' })
      return b
    },
    (e: unknown) => {
      post({ type: 'failed', error: e instanceof Error ? e.message : String(e) })
      return null
    },
  )
  return async function handle(message: unknown): Promise<void> {
    const m = message as CompilerRequest | null
    if (m?.type !== 'compile') return
    const b = await bundler
    if (!b) return
    post({ type: 'compiled', id: m.id, result: await transformBot(b, m.text, { minify: m.minify }) })
  }
}
