// The code editor's files, built from the pinned monaco-editor package into
// four self-contained files (the editor module, its style sheet with the icon
// font inlined, and its two workers) that the app serves itself. The page
// checks each against the SHA-256 digest listed in `virtual:monaco-files`
// before it runs it. The build is kept in node_modules/.cache, keyed by the
// package version and this file, so the product and gallery builds share it.
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { build, type Connect, type Plugin } from 'vite'

const appDir = fileURLToPath(new URL('..', import.meta.url))
const monacoDir = path.join(appDir, 'node_modules/monaco-editor')
const PUBLIC_DIR = 'assets/monaco'
const VIRTUAL = 'virtual:monaco-files'

export type MonacoFileName = 'editor' | 'style' | 'editorWorker' | 'tsWorker'

export interface MonacoFile {
  /** Path under the app's origin, "/assets/monaco/<name>-<hash>.<ext>". */
  path: string
  /** SHA-256 of the file, lowercase hex. */
  sha256: string
}

export type MonacoManifest = Record<MonacoFileName, MonacoFile>

const sha256 = (bytes: Buffer | string) => createHash('sha256').update(bytes).digest('hex')

function cacheKey(): string {
  const version = JSON.parse(readFileSync(path.join(monacoDir, 'package.json'), 'utf8')).version as string
  return `${version}-${sha256(readFileSync(fileURLToPath(import.meta.url))).slice(0, 12)}`
}

// What the editor module brings: the editor API and the TypeScript language
// (its service and its highlighting); nothing of the other languages.
const EDITOR_ENTRY = `
export * from 'monaco-editor/esm/vs/editor/editor.api.js'
export * as typescript from 'monaco-editor/esm/vs/language/typescript/monaco.contribution.js'
import 'monaco-editor/esm/vs/basic-languages/typescript/typescript.contribution.js'
`
const WORKER_ENTRIES = {
  editorWorker: `import 'monaco-editor/esm/vs/editor/editor.worker.js'`,
  tsWorker: `import 'monaco-editor/esm/vs/language/typescript/ts.worker.js'`,
}

// The languages would start their workers from files beside them; the page
// hands monaco its verified workers instead, so those paths are cut out.
const noOwnWorkers: Plugin = {
  name: 'monaco-no-own-workers',
  transform(code, id) {
    if (!id.includes('/monaco-editor/esm/vs/language/')) return null
    const cut = code.replace(/new Worker\(new URL\([^)]*import\.meta\.url\)[^)]*\)/g, '(() => { throw new Error("monaco workers come from MonacoEnvironment") })()')
    return cut === code ? null : { code: cut, map: null }
  },
}

async function bundle(entryText: string, outDir: string, format: 'es' | 'iife', name: string): Promise<void> {
  const entry = path.join(outDir, `${name}.entry.js`)
  mkdirSync(outDir, { recursive: true })
  writeFileSync(entry, entryText)
  await build({
    configFile: false,
    root: appDir,
    publicDir: false,
    logLevel: 'warn',
    plugins: [noOwnWorkers],
    build: {
      outDir,
      emptyOutDir: false,
      write: true,
      minify: true,
      target: 'es2022',
      cssCodeSplit: false,
      reportCompressedSize: false,
      chunkSizeWarningLimit: 1 << 20,
      // Library mode inlines every asset (the icon font) into the style sheet.
      lib: { entry, formats: [format], name: `monaco_${name}`, fileName: () => `${name}.js`, cssFileName: name },
      // One file: the page runs it from a blob URL, where relative chunk imports cannot resolve.
      ...(format === 'es' ? { rolldownOptions: { output: { inlineDynamicImports: true } } } : {}),
    },
  })
  rmSync(entry)
}

/** Builds the files once per package version into the cache; returns the cache directory and the manifest. */
async function ensureBuilt(): Promise<{ dir: string; manifest: MonacoManifest }> {
  const dir = path.join(appDir, 'node_modules/.cache/monaco-files', cacheKey())
  const manifestFile = path.join(dir, 'manifest.json')
  if (existsSync(manifestFile)) return { dir, manifest: JSON.parse(readFileSync(manifestFile, 'utf8')) }

  const work = `${dir}.tmp-${process.pid}`
  rmSync(work, { recursive: true, force: true })
  await bundle(EDITOR_ENTRY, work, 'es', 'editor')
  for (const [name, text] of Object.entries(WORKER_ENTRIES)) await bundle(text, work, 'iife', name)
  const out = readdirSync(work)
  const css = out.find((f) => f.endsWith('.css'))
  if (!css) throw new Error('monaco build produced no style sheet')
  if (out.length !== 4) throw new Error(`monaco build produced more than its four files: ${out.join(', ')}`)

  const sources: Record<MonacoFileName, string> = { editor: 'editor.js', style: css, editorWorker: 'editorWorker.js', tsWorker: 'tsWorker.js' }
  const manifest = {} as MonacoManifest
  for (const [name, file] of Object.entries(sources) as [MonacoFileName, string][]) {
    const bytes = readFileSync(path.join(work, file))
    const digest = sha256(bytes)
    const servedName = `${name}-${digest.slice(0, 10)}${path.extname(file)}`
    renameSync(path.join(work, file), path.join(work, servedName))
    manifest[name] = { path: `/${PUBLIC_DIR}/${servedName}`, sha256: digest }
  }
  writeFileSync(path.join(work, 'manifest.json'), JSON.stringify(manifest, null, 2))
  rmSync(dir, { recursive: true, force: true })
  renameSync(work, dir)
  return { dir, manifest }
}

const TYPES: Record<string, string> = { '.js': 'text/javascript', '.css': 'text/css' }

export function monacoFiles(): Plugin {
  let built: Promise<{ dir: string; manifest: MonacoManifest }> | null = null
  const get = () => (built ??= ensureBuilt())
  let serving = false
  let used = false

  const middleware: Connect.NextHandleFunction = (req, res, next) => {
    const url = (req.url ?? '').split('?')[0]!
    if (!url.startsWith(`/${PUBLIC_DIR}/`)) return next()
    get()
      .then(({ dir }) => {
        const file = path.join(dir, path.basename(url))
        if (!existsSync(file)) return next()
        res.setHeader('Content-Type', TYPES[path.extname(file)] ?? 'application/octet-stream')
        res.end(readFileSync(file))
      })
      .catch(next)
  }

  return {
    name: 'monaco-files',
    configureServer(server) {
      serving = true
      server.middlewares.use(middleware)
    },
    resolveId: (id) => (id === VIRTUAL ? `\0${VIRTUAL}` : null),
    async load(id) {
      if (id !== `\0${VIRTUAL}`) return null
      used = true
      const { manifest } = await get()
      return `export default ${JSON.stringify(manifest)}`
    },
    async generateBundle() {
      if (serving || !used) return
      const { dir, manifest } = await get()
      for (const f of Object.values(manifest)) {
        this.emitFile({ type: 'asset', fileName: f.path.slice(1), source: readFileSync(path.join(dir, path.basename(f.path))) })
      }
    },
  }
}
