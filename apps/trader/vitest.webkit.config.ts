import { defineConfig } from 'vitest/config'
import e2e from './vitest.e2e.config.ts'

// The specs of what draws or depends on the engine, run again in WebKitGTK, the
// product's own engine: over WebDriver, in the product's host for the app's
// pages and in WebKitGTK's MiniBrowser for the bare probe pages. Needs a display.
process.env.E2E_ENGINE = 'webkit'

export default defineConfig({
  ...e2e,
  test: {
    ...e2e.test,
    include: [
      'tests/e2e/chart-draws.spec.ts',
    ],
  },
})
