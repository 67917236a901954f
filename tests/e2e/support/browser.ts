import { afterAll, beforeAll, beforeEach, inject } from 'vitest'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { testVault } from './session'
import { WkBrowser } from './webkit/page'

// The engine a run drives: Debian's Chromium, or WebKitGTK (the product's own
// engine) over WebDriver with E2E_ENGINE=webkit.
export const ENGINE: 'chromium' | 'webkit' = process.env.E2E_ENGINE === 'webkit' ? 'webkit' : 'chromium'
export const inWebKit = ENGINE === 'webkit'

// The UI is built with the account server at its default address; in tests the
// local server runs on a random port, so that address is sent there instead.
export const ACCOUNT_SERVER_DEFAULT = 'http://localhost:8080'

export async function routeAccountServer(context: BrowserContext, serverUrl = inject('serverUrl')): Promise<void> {
  // The product's test host sends those requests there itself.
  if (!serverUrl || inWebKit) return
  await context.route(
    (u) => u.origin === ACCOUNT_SERVER_DEFAULT,
    (route) => route.continue({ url: serverUrl + route.request().url().slice(ACCOUNT_SERVER_DEFAULT.length) }),
  )
}

// Debian's Chromium with the flags this closed network needs.
export async function launchBrowser(): Promise<Browser> {
  if (inWebKit) return new WkBrowser(inject('serverUrl')) as unknown as Browser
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
  // The product's host has the real vault; the stand-in is for a bare browser.
  if (options.initScript && !(inWebKit && options.initScript === testVault)) await context.addInitScript(options.initScript)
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

/**
 * The one page of a file's cases: opened before them and closed after them.
 * Now and then, deep in a long run, WebKitGTK's driver answers every later
 * script of a session with "Could not parse script result", or loses the
 * session (the MiniBrowser of the gallery pages gone); the page is then
 * opened again before the next case, so that a case's second attempt and the
 * cases after it start from a page that answers.
 */
export function pagePerFile(open: (browser: Browser) => Promise<{ context: BrowserContext; page: Page }>): void {
  let browser: Browser | undefined
  let opened: { context: BrowserContext; page: Page } | undefined
  beforeAll(async () => {
    browser = await launchBrowser()
    opened = await open(browser)
  })
  beforeEach(async () => {
    if (!browser || !opened) return
    const answers = await Promise.race([
      opened.page.evaluate(() => true).catch(() => false),
      new Promise<boolean>((r) => setTimeout(() => r(false), 10_000)),
    ])
    if (answers) return
    await opened.context.close().catch(() => {})
    opened = await open(browser)
  })
  afterAll(async () => {
    await opened?.context.close()
    await browser?.close()
  })
}
