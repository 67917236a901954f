// The code editor comes from the app's own files, never from a network. Each
// file is fetched, its SHA-256 compared with the digest the build recorded,
// and only then run (the module and the workers from blob URLs of the checked
// bytes). A file that does not match refuses the whole editor.
import files from 'virtual:monaco-files'

export type Monaco = typeof import('monaco-editor')

export interface MonacoFile {
  path: string
  sha256: string
}

export interface MonacoManifest {
  editor: MonacoFile
  style: MonacoFile
  editorWorker: MonacoFile
  tsWorker: MonacoFile
}

export class EditorFileRefused extends Error {
  constructor(readonly path: string, reason: string) {
    super(`The code editor file ${path} was refused: ${reason}`)
    this.name = 'EditorFileRefused'
  }
}

const hex = (buf: ArrayBuffer) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('')

/** The file's bytes, only when they match the digest. */
export async function fetchVerified(file: MonacoFile, fetchFn: typeof fetch = fetch): Promise<Uint8Array> {
  let res: Response
  try {
    res = await fetchFn(file.path)
  } catch (e) {
    throw new EditorFileRefused(file.path, e instanceof Error ? e.message : String(e))
  }
  if (!res.ok) throw new EditorFileRefused(file.path, `status ${res.status}`)
  const bytes = new Uint8Array(await res.arrayBuffer())
  const digest = hex(await crypto.subtle.digest('SHA-256', bytes))
  if (digest !== file.sha256.toLowerCase()) throw new EditorFileRefused(file.path, 'its SHA-256 digest does not match')
  return bytes
}

const blobUrl = (bytes: Uint8Array, type: string) => URL.createObjectURL(new Blob([bytes as BlobPart], { type }))

async function load(manifest: MonacoManifest): Promise<Monaco> {
  const [editor, style, editorWorker, tsWorker] = await Promise.all(
    [manifest.editor, manifest.style, manifest.editorWorker, manifest.tsWorker].map((f) => fetchVerified(f)),
  )
  // The workers' blob URLs live as long as the page: monaco starts workers again later.
  const workers = { editor: blobUrl(editorWorker!, 'text/javascript'), ts: blobUrl(tsWorker!, 'text/javascript') }
  ;(globalThis as { MonacoEnvironment?: unknown }).MonacoEnvironment = {
    getWorker: (_moduleId: string, label: string) =>
      new Worker(label === 'typescript' || label === 'javascript' ? workers.ts : workers.editor, { name: label }),
  }
  const sheet = document.createElement('style')
  sheet.dataset.monaco = ''
  sheet.textContent = new TextDecoder().decode(style)
  document.head.append(sheet)
  const moduleUrl = blobUrl(editor!, 'text/javascript')
  try {
    return (await import(/* @vite-ignore */ moduleUrl)) as Monaco
  } finally {
    URL.revokeObjectURL(moduleUrl)
  }
}

let loading: Promise<Monaco> | null = null

/** The window's code editor; the first call loads it, later calls share it. A failed load is tried again next time. */
export function loadMonaco(manifest: MonacoManifest = files): Promise<Monaco> {
  loading ??= load(manifest).catch((e) => {
    loading = null
    throw e
  })
  return loading
}
