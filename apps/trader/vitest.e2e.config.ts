import { defineConfig } from 'vitest/config'
import { fileURLToPath, URL } from 'node:url'

// End-to-end specs live at the repository root; they drive Debian's Chromium
// against `vite preview` of the built UI and a fresh local trading server.
const repo = fileURLToPath(new URL('../..', import.meta.url))

export default defineConfig({
  root: repo,
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.spec.ts'],
    globalSetup: ['tests/e2e/support/global-setup.ts'],
    setupFiles: ['tests/e2e/support/reset-server.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // A case that fails runs once more; the run's summary names each case that
    // needed it, with its first error, so that the cause is fixed, not hidden.
    retry: 1,
    // A loaded machine answers slower than a quiet one; polls wait long enough for both.
    expect: { poll: { timeout: 10_000 } },
  },
})
