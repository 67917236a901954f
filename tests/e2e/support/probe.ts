import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { build, preview } from 'vite'
import vue from '@vitejs/plugin-vue'
import { chartRows } from '../../../apps/trader/tools/chartRows.mjs'

const probeRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../probe')
const app = path.resolve(probeRoot, '../../../apps/trader')

export interface ProbePages {
  /** Address of the preview, without a trailing slash. */
  url: string
  close(): Promise<void>
}

/** Builds one bare page of probe/ with the UI's sources and serves it for a spec. */
export async function serveProbe(html: string): Promise<ProbePages> {
  const outDir = await mkdtemp(path.join(tmpdir(), `${path.basename(html, '.html')}-probe-`))
  await build({
    configFile: false,
    root: probeRoot,
    logLevel: 'warn',
    plugins: [vue(), chartRows()],
    publicDir: path.join(app, 'public'),
    // Probe pages never open the code editor; its file list comes from the
    // app build's plugin, so they get the stand-in list whose loads are refused
    // (and no editor declarations).
    resolve: {
      alias: {
        '@': path.join(app, 'src'),
        'virtual:monaco-files': path.join(app, 'tests/unit/bots/support/monacoFiles.ts'),
        'virtual:bot-sdk-declarations': path.join(app, 'tests/unit/bots/support/sdkDeclarations.ts'),
      },
    },
    build: { outDir, emptyOutDir: true, target: 'es2022', rolldownOptions: { input: path.join(probeRoot, html) } },
  })
  const web = await preview({ configFile: false, root: probeRoot, logLevel: 'warn', build: { outDir }, preview: { port: 0, host: '127.0.0.1' } })
  return {
    url: web.resolvedUrls!.local[0]!.replace(/\/$/, ''),
    async close() {
      await new Promise<void>((r) => web.httpServer.close(() => r()))
      await rm(outDir, { recursive: true, force: true })
    },
  }
}
