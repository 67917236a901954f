// One compile with the bundler: TypeScript in, a CommonJS module for ES2020
// out. Shared by the compiler's worker and the tests, which run the bundler in
// Node.

export interface CompileResult {
  code: string
  errors: string[]
  warnings: string[]
}

export interface CompileOptions {
  minify?: boolean
}

interface BundlerMessage {
  text: string
  location?: { line: number } | null
}

export interface Bundler {
  transform(
    input: string,
    options: { loader: 'ts'; format: 'cjs'; target: string; sourcemap: false; minify: boolean },
  ): Promise<{ code: string; warnings: BundlerMessage[] }>
}

const withLine = (m: BundlerMessage) => `${m.text} (line ${m.location?.line ?? '?'})`

export async function transformBot(bundler: Bundler, text: string, options: CompileOptions = {}): Promise<CompileResult> {
  try {
    const out = await bundler.transform(text, {
      loader: 'ts',
      format: 'cjs',
      target: 'es2020',
      sourcemap: false,
      minify: options.minify ?? false,
    })
    return { code: out.code, errors: [], warnings: out.warnings.map(withLine) }
  } catch (e) {
    const list = (e as { errors?: unknown })?.errors
    if (Array.isArray(list) && list.length) return { code: '', errors: list.map(withLine), warnings: [] }
    return { code: '', errors: [e instanceof Error ? e.message : String(e)], warnings: [] }
  }
}
