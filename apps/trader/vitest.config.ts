import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import { botSdkDeclarationsPlugin } from './tools/botSdkDeclarations.ts'

export default defineConfig({
  plugins: [vue(), botSdkDeclarationsPlugin()],
  resolve: {
    alias: {
      '@': fileURLToPath(new URL('./src', import.meta.url)),
      // The code editor's real files are built with the product only.
      'virtual:monaco-files': fileURLToPath(new URL('./tests/unit/bots/support/monacoFiles.ts', import.meta.url)),
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    restoreMocks: true,
    // Some cases talk to a real peer over loopback; a loaded machine is slow at it.
    testTimeout: 20_000,
    setupFiles: ['tests/unit/support/setup.ts'],
    passWithNoTests: true,
  },
})
