import { inject } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'

// The UI is built with the account server at its default address; in tests the
// local server runs on a random port, so that address is sent there instead.
export const ACCOUNT_SERVER_DEFAULT = 'http://localhost:8080'

export async function routeAccountServer(context: BrowserContext, serverUrl = inject('serverUrl')): Promise<void> {
  if (!serverUrl) return
  await context.route(
    (u) => u.origin === ACCOUNT_SERVER_DEFAULT,
    (route) => route.continue({ url: serverUrl + route.request().url().slice(ACCOUNT_SERVER_DEFAULT.length) }),
  )
}

// Debian's Chromium with the flags this closed network needs.
export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
    ],
  })
}

export interface PageWithErrors {
  context: BrowserContext
  page: Page
  errors: string[]
}

// A fresh profile per call; console errors and page errors are collected so a
// spec can assert there were none.
export async function openPage(
  browser: Browser,
  url: string,
  options: { initScript?: () => void } = {},
): Promise<PageWithErrors> {
  const context = await browser.newContext({ viewport: { width: 1600, height: 900 } })
  await routeAccountServer(context)
  if (options.initScript) await context.addInitScript(options.initScript)
  const page = await context.newPage()
  const errors: string[] = []
  // Outside the host the version check cannot read the platform and fails, as it must.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('[useAppUpdate] Error checking version:')) errors.push(m.text())
  })
  page.on('pageerror', (e) => errors.push(String(e)))
  await page.goto(url)
  return { context, page, errors }
}
