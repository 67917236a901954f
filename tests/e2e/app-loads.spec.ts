import { afterAll, beforeAll, expect, inject, test } from 'vitest'
import { existsSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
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

test('the product build carries no development page', () => {
  const dist = fileURLToPath(new URL('../../dist/trader', import.meta.url))
  expect(existsSync(path.join(dist, 'index.html'))).toBe(true)
  expect(readdirSync(dist).filter((f) => f.endsWith('.html'))).toEqual(['index.html'])
})
