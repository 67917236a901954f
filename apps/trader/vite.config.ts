import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { fileURLToPath, URL } from 'node:url'
import { readFileSync } from 'node:fs'
import type { Plugin } from 'vite'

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

// The host embeds dist/trader at build time; keep the output where it looks.
// The kit gallery and the order-entry and chart benches are development pages:
// `vite build --mode gallery` builds them alone into dist/gallery (for browser
// tests), never into the product.
export default defineConfig(({ mode }) => {
  const gallery = mode === 'gallery'
  const page = (file: string) => fileURLToPath(new URL(file, import.meta.url))
  const input = gallery
    ? { gallery: page('./gallery.html'), orderEntry: page('./order-entry.html'), chart: page('./chart.html') }
    : { main: page('./index.html') }
  return {
    plugins: [vue(), tailwindcss(), notice(page('../../NOTICE'))],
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
    worker: { format: 'es' },
    preview: { host: '127.0.0.1', strictPort: false },
  }
})
