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
      'tests/e2e/chart-drawings.spec.ts',
      'tests/e2e/chart.spec.ts',
      'tests/e2e/chart-lines.spec.ts',
      'tests/e2e/chart-toolbars.spec.ts',
      'tests/e2e/chart-minimap.spec.ts',
      'tests/e2e/chart-templates.spec.ts',
      'tests/e2e/chart-sync.spec.ts',
      'tests/e2e/charting.spec.ts',
      'tests/e2e/trade-workspace.spec.ts',
      'tests/e2e/positions.spec.ts',
      'tests/e2e/simulator.spec.ts',
      'tests/e2e/history-report.spec.ts',
      'tests/e2e/bots.spec.ts',
      'tests/e2e/bot-screens.spec.ts',
    ],
  },
})
