import { afterAll, beforeAll, expect, inject, test } from 'vitest'
import type { Browser } from 'playwright-core'
import { launchBrowser, openPage } from './support/browser'

let browser: Browser
beforeAll(async () => { browser = await launchBrowser() })
afterAll(async () => { await browser?.close() })

test('the built UI loads with no console error', async () => {
  const { page, errors, context } = await openPage(browser, inject('appUrl') + '/')
  await page.waitForSelector('#app > *', { timeout: 15_000 })
  await page.waitForLoadState('networkidle')
  expect(errors).toEqual([])
  await context.close()
})
