import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, openPage, type PageWithErrors } from './support/browser'
import { pickDemoBroker, signIn, testVault } from './support/session'

let browser: Browser
beforeAll(async () => {
  expect(inject('serverUrl')).not.toBe('')
  browser = await launchBrowser()
})
afterAll(async () => {
  await browser?.close()
})

async function fillDemoForm(page: Page, first: string, master: string) {
  await page.locator('[data-testid="demo-form"]').waitFor()
  await page.locator('input[name="first_name"]').fill(first)
  await page.locator('input[name="last_name"]').fill('Prueba')
  await page.locator('input[name="email"]').fill(`${first.toLowerCase()}@example.com`)
  await page.locator('input[name="master_password"]').fill(master)
  await page.locator('input[name="investor_password"]').fill('investor-1')
}

const createdLogin = (page: Page) =>
  page.locator('[data-testid="demo-result-login"]').textContent().then((t) => (t ?? '').trim())

describe('demo accounts against the local server', () => {
  let opened: PageWithErrors

  beforeAll(async () => {
    opened = await openPage(browser, inject('appUrl') + '/', { initScript: testVault })
  })
  afterAll(async () => {
    await opened?.context.close()
  })

  it('creates a demo account from the login page, shows its login, and that login signs in', async () => {
    const { page } = opened
    await pickDemoBroker(page)
    await page.getByRole('button', { name: 'Create account' }).click()
    await fillDemoForm(page, 'Lucia', 'short')
    const posts: string[] = []
    page.on('request', (r) => { if (r.method() === 'POST' && r.url().includes('/app/accounts')) posts.push(r.url()) })
    await page.getByRole('button', { name: 'Create Account' }).click()
    await expect.poll(() => page.getByText('Master password must be at least 6 characters').isVisible()).toBe(true)
    expect(posts).toEqual([])

    await page.locator('input[name="master_password"]').fill('master-1')
    await page.getByRole('button', { name: 'Create Account' }).click()
    await page.locator('[data-testid="demo-result"]').waitFor()
    const login = await createdLogin(page)
    expect(login).toMatch(/^\d+$/)
    expect(login).not.toBe('10001')
    expect(await page.locator('[data-testid="demo-result-name"]').textContent()).toBe('Lucia Prueba')
    expect(await page.locator('[data-testid="demo-result"]').textContent()).toContain('1:100')

    await page.getByRole('button', { name: 'Connect Account' }).click()
    await page.locator('input[name="login"]').waitFor()
    // The sign-in form comes with the new login in it.
    expect(await page.locator('input[name="login"]').inputValue()).toBe(login)
    await page.locator('input[name="password"]').fill('master-1')
    await page.getByRole('button', { name: 'Sign in' }).click()
    await page.locator('[data-testid="signed-in"]').waitFor()
  })

  it('offers both account actions in the accounts flyout as well as on a right click', async () => {
    const { page, context } = opened
    await page.locator('[data-rail-key="accounts"]').click({ button: 'right' })
    const menu = page.getByRole('menu')
    expect((await menu.getByRole('menuitem').allTextContents()).map((t) => t.trim())).toEqual(['Conectar nueva cuenta', 'Crear cuenta demo'])
    await page.keyboard.press('Escape')
    await expect.poll(() => menu.count()).toBe(0)
    await page.locator('[data-rail-key="accounts"]').hover()
    const flyout = page.locator('.rail-flyout')
    await flyout.locator('[data-rail-key="account-demo"]').waitFor()
    const popupOpened = context.waitForEvent('page')
    await flyout.locator('[data-rail-key="account-connect"]').click()
    const popup = await popupOpened
    await popup.waitForLoadState()
    expect(new URL(popup.url()).pathname).toBe('/auth/login')
    await popup.getByRole('button', { name: 'Create account' }).waitFor()
    await popup.close()
  })

  it('opens the demo form from the rail in its own window, which closes itself after "Connect Account"', async () => {
    const { page, context } = opened
    await page.locator('[data-rail-key="accounts"]').hover()
    const popupOpened = context.waitForEvent('page')
    await page.locator('.rail-flyout [data-rail-key="account-demo"]').click()
    const popup = await popupOpened
    await popup.waitForLoadState()
    expect(new URL(popup.url()).pathname + new URL(popup.url()).search).toBe('/auth/demo?data=%7B%7D')
    // A browser names the pop-up; the product's host labels the window it opens.
    expect(await popup.evaluate(() => (window as any).__TRADER__?.window.label ?? window.name)).toMatch(/^modal_\d+_[0-9a-z]{1,9}$/)
    await fillDemoForm(popup, 'Mateo', 'master-2')
    await popup.getByRole('button', { name: 'Create Account' }).click()
    await popup.locator('[data-testid="demo-result"]').waitFor()
    expect(await createdLogin(popup)).toMatch(/^\d+$/)
    const closed = popup.waitForEvent('close')
    // The press closes the pop-up, which can end the click before it reports back.
    await popup.getByRole('button', { name: 'Connect Account' }).click().catch(async (e: Error) => {
      await closed
      if (!popup.isClosed()) throw e
    })
    await closed
    expect(popup.isClosed()).toBe(true)
    expect(page.isClosed()).toBe(false)
    await page.locator('[data-testid="signed-in"]').waitFor()
  })
})
