import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import path from 'node:path'
import { build, preview, type PreviewServer } from 'vite'
import type { TestProject } from 'vitest/node'

const repo = path.resolve(fileURLToPath(new URL('../../..', import.meta.url)))

// One fresh local trading server and one `vite preview` of the built UI for
// the whole run; specs read their addresses through `inject`.
let server: ChildProcess | undefined
let web: PreviewServer | undefined
let gallery: PreviewServer | undefined

async function startServer(): Promise<string> {
  const bin = path.join(repo, process.env.BUILD_DIR ?? 'build', 'server', 'trading-server')
  if (!existsSync(bin)) return ''
  server = spawn(bin, ['--port', '0', '--seed', '7', '--test-control'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const rl = createInterface({ input: server.stdout! })
  const port = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('trading server did not print its port')), 15_000)
    rl.once('line', (line) => { clearTimeout(timer); resolve(line.trim()) })
    server!.once('exit', (code) => reject(new Error(`trading server exited with ${code}`)))
  })
  // Keep draining stdout so the server never blocks on a full pipe.
  rl.on('line', () => {})
  return `http://127.0.0.1:${port}`
}

async function startPreview(mode: string): Promise<PreviewServer> {
  return preview({
    root: path.join(repo, 'apps/trader'),
    configFile: path.join(repo, 'apps/trader/vite.config.ts'),
    mode,
    preview: { port: 0, host: '127.0.0.1' },
    logLevel: 'warn',
  })
}

// The kit gallery is not part of the product build; `make test` builds it
// first, a spec run on its own builds it when it is missing.
async function ensureGalleryBuild(): Promise<void> {
  if (existsSync(path.join(repo, 'dist/gallery', 'gallery.html'))) return
  await build({
    root: path.join(repo, 'apps/trader'),
    configFile: path.join(repo, 'apps/trader/vite.config.ts'),
    mode: 'gallery',
    logLevel: 'warn',
  })
}

const baseUrl = (s: PreviewServer) => s.resolvedUrls!.local[0]!.replace(/\/$/, '')

export default async function setup(project: TestProject) {
  const serverUrl = await startServer()
  web = await startPreview('production')
  await ensureGalleryBuild()
  gallery = await startPreview('gallery')
  // The WebKitGTK layer opens the app in the product's own host, from its own scheme.
  project.provide('appUrl', process.env.E2E_ENGINE === 'webkit' ? 'trader://localhost' : baseUrl(web))
  project.provide('previewUrl', baseUrl(web))
  project.provide('galleryUrl', baseUrl(gallery))
  project.provide('serverUrl', serverUrl)
  return async () => {
    for (const s of [web, gallery]) await new Promise<void>((r) => s!.httpServer.close(() => r()))
    if (server && server.exitCode === null) {
      server.kill('SIGTERM')
      await new Promise((r) => server!.once('exit', r))
    }
  }
}

declare module 'vitest' {
  export interface ProvidedContext {
    appUrl: string
    /** The built UI served over http, for what a test reads of it from outside a page. */
    previewUrl: string
    galleryUrl: string
    serverUrl: string
  }
}
