import { defineConfig } from 'vitest/config'
import e2e from './vitest.e2e.config.ts'

// The end-to-end specs again in WebKitGTK, the product's own engine: over
// WebDriver, in the product's host for the app's pages (its own windows too)
// and in WebKitGTK's MiniBrowser for the bare probe and gallery pages. Needs a display.
process.env.E2E_ENGINE = 'webkit'

export default defineConfig({
  ...e2e,
  test: {
    ...e2e.test,
    // Every spec: each screen is done when it works in the engine the trader runs.
    include: ['tests/e2e/**/*.spec.ts'],
  },
})
