import { defineConfig, type Connect, type Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { fileURLToPath, URL } from 'node:url'
import { readFileSync } from 'node:fs'
import { BOT_WORKER_CSP, BOT_WORKER_SCRIPT } from './src/bots/worker/csp.ts'
import { monacoFiles } from './tools/monacoFiles.ts'
import { botSdkDeclarationsPlugin } from './tools/botSdkDeclarations.ts'
import { chartRows } from './tools/chartRows.mjs'

// The licence notices of what the UI ships travel with the build.
function notice(file: string): Plugin {
  return {
    name: 'notice',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'NOTICE.txt', source: readFileSync(file, 'utf8') })
    },
  }
}

// The bot worker's script carries its own content-security policy, here as in
// the native host, so that the browser tests see what the host serves.
function botWorkerPolicy(): Plugin {
  const dev = /^\/src\/bots\/worker\/bot-worker\.ts$/
  const middleware: Connect.NextHandleFunction = (req, res, next) => {
    const path = (req.url ?? '').split('?')[0]
    if (BOT_WORKER_SCRIPT.test(path) || dev.test(path)) res.setHeader('Content-Security-Policy', BOT_WORKER_CSP)
    next()
  }
  return {
    name: 'bot-worker-policy',
    configureServer: (server) => void server.middlewares.use(middleware),
    configurePreviewServer: (server) => void server.middlewares.use(middleware),
  }
}

// The host embeds dist/trader at build time; keep the output where it looks.
// The kit gallery is a development page: `vite build --mode gallery` builds
// it alone into dist/gallery (for browser tests), never into the product.
export default defineConfig(({ mode }) => {
  const gallery = mode === 'gallery'
  const page = (file: string) => fileURLToPath(new URL(file, import.meta.url))
  const input = gallery
    ? { gallery: page('./gallery.html') }
    : { main: page('./index.html') }
  return {
    plugins: [vue(), tailwindcss(), notice(page('../../NOTICE')), botWorkerPolicy(), monacoFiles(), botSdkDeclarationsPlugin(), chartRows()],
    resolve: {
      alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
    },
    build: {
      outDir: fileURLToPath(new URL(gallery ? '../../dist/gallery' : '../../dist/trader', import.meta.url)),
      emptyOutDir: true,
      target: 'es2022',
      chunkSizeWarningLimit: 4096,
      rolldownOptions: {
        input,
      },
    },
    // Served unbundled in development too, so that the chart-rows change applies there as in the build.
    optimizeDeps: { exclude: ['lightweight-charts'] },
    worker: { format: 'es' },
    preview: { host: '127.0.0.1', strictPort: false },
  }
})
