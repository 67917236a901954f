// A benchmark page built with the UI's own packages, served by vite preview
// and opened in Debian's headless Chromium. Packages resolve through
// bench/node_modules, which each run.sh links to the UI's.
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { build, preview } from 'vite'
import vue from '@vitejs/plugin-vue'
import { chromium } from 'playwright-core'
import { chartRows } from '../../apps/trader/tools/chartRows.mjs'

// A cross-origin isolated page reads the clock to 5 µs rather than 100 µs,
// which a frame of a few milliseconds needs.
const ISOLATED = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }

const app = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../apps/trader')

/** Builds `here/page.html`, serves it and starts Chromium; `run` gets the page address and the browser. */
export async function withBenchPage(here, name, run) {
  const out = await mkdtemp(path.join(tmpdir(), `${name}-bench-`))
  let web
  let browser
  try {
    await build({
      configFile: false,
      root: here,
      logLevel: 'warn',
      plugins: [vue(), chartRows()],
      publicDir: path.join(app, 'public'),
      // Bench pages never open the code editor; its file list comes from the
      // app build's plugin, so they get the stand-in list whose loads are refused
      // (and no editor declarations).
      resolve: {
        alias: {
          '@': path.join(app, 'src'),
          'virtual:monaco-files': path.join(app, 'tests/unit/bots/support/monacoFiles.ts'),
          'virtual:bot-sdk-declarations': path.join(app, 'tests/unit/bots/support/sdkDeclarations.ts'),
        },
      },
      build: { outDir: out, emptyOutDir: true, target: 'es2022', rolldownOptions: { input: path.join(here, 'page.html') } },
    })
    web = await preview({ configFile: false, root: here, logLevel: 'warn', build: { outDir: out }, preview: { port: 0, host: '127.0.0.1', headers: ISOLATED } })
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
    })
    return await run(web.resolvedUrls.local[0].replace(/\/$/, '') + '/page.html', browser)
  } finally {
    await browser?.close()
    if (web) await new Promise((r) => web.httpServer.close(r))
    await rm(out, { recursive: true, force: true })
  }
}
