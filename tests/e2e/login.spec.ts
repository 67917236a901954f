import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { inWebKit, launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { LOGIN, PASSWORD, pickDemoBroker, signIn, testVault } from './support/session'

let browser: Browser
beforeAll(async () => {
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

function searchRequests(page: Page): Array<{ at: number; search: string | null }> {
  const seen: Array<{ at: number; search: string | null }> = []
  page.on('request', (r) => {
    const u = new URL(r.url())
    if (u.pathname === '/broker/search' && r.method() === 'GET') seen.push({ at: Date.now(), search: u.searchParams.get('search') })
  })
  return seen
}

async function storedValues(page: Page): Promise<string> {
  return page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'))
}

describe('login against the local server', () => {
  let opened: PageWithErrors

  beforeAll(async () => {
    expect(inject('serverUrl')).not.toBe('')
    opened = await openPage(browser, inject('appUrl') + '/')
  })
  afterAll(async () => {
    await opened?.context.close()
  })

  it('searches the directory only from 3 characters, 400 ms after the last keystroke', async () => {
    const { page } = opened
    const searches = searchRequests(page)
    const box = page.getByPlaceholder('Search brokers…')
    await box.pressSequentially('lo')
    await expect.poll(() => page.getByText('Keep typing…').isVisible()).toBe(true)
    // Two characters are never searched, however long the pause after them.
    await page.waitForTimeout(800)
    expect(searches).toEqual([])
    const typed = Date.now()
    await box.press('c')
    await expect.poll(() => searches.length).toBe(1)
    // and no second search follows the first
    await page.waitForTimeout(600)
    expect(searches).toHaveLength(1)
    expect(searches[0].search).toBe('loc')
    expect(searches[0].at - typed).toBeGreaterThanOrEqual(380)
  })

  it('signs in with the login typed with leading zeros and shows the workspace route', async () => {
    const { page } = opened
    await pickDemoBroker(page)
    const req = await signIn(page, '000' + LOGIN)
    const body = req.postDataJSON()
    expect(body.login).toBe(LOGIN)
    expect(body.password).toBe(PASSWORD)
    expect(body.meta.application).toBe('trader')
    expect(req.headers()['x-app-variant']).toBe('trader')
    const answer = await (await req.response())!.json()
    await expect.poll(() => page.getByTestId('signed-in').isVisible()).toBe(true)
    expect(await page.getByTestId('signed-in-number').textContent()).toBe(LOGIN)
    expect(new URL(page.url()).pathname).toBe('/')

    const stored = await storedValues(page)
    expect(stored).toContain('@trader/auth=')
    expect(stored).not.toContain(PASSWORD)
    expect(stored).not.toContain(answer.data.token)
    expect(opened.errors).toEqual([])
  })

  // Without a vault: the product's host has one, and keeps the session (below).
  it.skipIf(inWebKit)('outside the host keeps no secret: after a reload the account is listed but must sign in again', async () => {
    const { page } = opened
    await page.reload()
    await expect.poll(() => page.getByTestId('login-page').isVisible()).toBe(true)
    await expect.poll(() => page.getByTestId('saved-account-card').count()).toBe(1)
    expect(await storedValues(page)).not.toContain(PASSWORD)
  })

  it.skipIf(inWebKit)('shows a 422 answer as the validation toast for 6 s', async () => {
    const { page } = opened
    // The saved account has no password in a plain browser, which the server refuses.
    const answered = page.waitForResponse((r) => r.url().endsWith('/app/auth/login'))
    await page.getByTestId('saved-account-card').click()
    expect((await answered).status()).toBe(422)
    const toast = page.getByText('Validation errors')
    await expect.poll(() => toast.isVisible()).toBe(true)
    expect(await page.getByText('password: is required').isVisible()).toBe(true)
    // Still there 5 s on, gone by 8 s.
    await page.waitForTimeout(5000)
    expect(await toast.isVisible()).toBe(true)
    await expect.poll(() => toast.isVisible(), { timeout: 3000, intervals: [100] }).toBe(false)
  })
})

describe('a session sealed by a vault survives a reload', () => {
  it('restores the signed-in account with nothing secret in clear', async () => {
    const opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
    const { page } = opened
    try {
      await pickDemoBroker(page)
      const req = await signIn(page, LOGIN)
      const token = (await (await req.response())!.json()).data.token as string
      await expect.poll(() => page.getByTestId('signed-in').isVisible()).toBe(true)
      await page.reload()
      await expect.poll(() => page.getByTestId('signed-in').isVisible()).toBe(true)
      const stored = await storedValues(page)
      expect(stored).toMatch(/"token":"pv1:/)
      expect(stored).not.toContain(token)
      expect(stored).not.toContain(PASSWORD)
      expect(opened.errors).toEqual([])
    } finally {
      await opened.context.close()
    }
  })
})

// The product's window is never shorter than 720 px, where the mascot is in view.
describe.skipIf(inWebKit)('the login mascot in a short window', () => {
  it('pauses its float while scrolled out of sight and resumes in view', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 240 } })
    try {
      const page = await context.newPage()
      await page.goto(inject('appUrl') + '/')
      const mascot = page.locator('img.login-mascot')
      await mascot.waitFor()
      const state = () =>
        mascot.evaluate((el) => ({
          below: el.getBoundingClientRect().top > innerHeight,
          offscreen: el.hasAttribute('data-offscreen'),
          play: el.getAnimations().map((a) => a.playState),
        }))
      await expect.poll(state).toEqual({ below: true, offscreen: true, play: ['paused'] })
      await mascot.scrollIntoViewIfNeeded()
      await expect.poll(state).toEqual({ below: false, offscreen: false, play: ['running'] })
      await page.getByTestId('login-wordmark').scrollIntoViewIfNeeded()
      await expect.poll(state).toEqual({ below: true, offscreen: true, play: ['paused'] })
    } finally {
      await context.close()
    }
  })
})
