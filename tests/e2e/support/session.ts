import { expect } from 'vitest'
import type { Page, Request } from 'playwright-core'

// Seeded demo trader of the local server (--seed 7, default demo password).
export const LOGIN = '10001'
export const PASSWORD = 'demo123'

export async function pickDemoBroker(page: Page): Promise<void> {
  const box = page.getByPlaceholder('Search brokers…')
  await box.fill('demo')
  await page.getByText('Vavediv Demo Broker').first().click()
  await expect.poll(() => page.getByTestId('selected-broker').isVisible()).toBe(true)
}

export async function signIn(page: Page, login: string = LOGIN): Promise<Request> {
  await page.locator('input[name="login"]').fill(login)
  await page.locator('input[name="password"]').fill(PASSWORD)
  const sent = page.waitForRequest((r) => r.url().endsWith('/app/auth/login') && r.method() === 'POST')
  await page.getByRole('button', { name: 'Sign in' }).click()
  return sent
}

// A stand-in for the host's sealing object, which only the desktop host's web
// process provides. Its key sits in session storage so that it outlives the
// reload, as the host's key outlives a restart in the keyring.
export function testVault() {
  const key = Array.from(crypto.getRandomValues(new Uint8Array(32)))
  sessionStorage.setItem('__e2e_vault_key', sessionStorage.getItem('__e2e_vault_key') ?? JSON.stringify(key))
  const k: number[] = JSON.parse(sessionStorage.getItem('__e2e_vault_key')!)
  const mix = (ctx: string, bytes: number[]) => bytes.map((b, i) => b ^ k[i % 32] ^ ctx.charCodeAt(i % ctx.length))
  const toHex = (a: number[]) => a.map((b) => b.toString(16).padStart(2, '0')).join('')
  const fromHex = (s: string) => (s.match(/../g) ?? []).map((h) => parseInt(h, 16))
  Object.defineProperty(window, '__TRADER_VAULT__', {
    value: Object.freeze({
      seal: (ctx: string, text: string) => 'pv1:' + toHex(mix(ctx, Array.from(new TextEncoder().encode(`${ctx}|${text}`)))),
      open: (ctx: string, stored: string) => {
        const plain = new TextDecoder().decode(new Uint8Array(mix(ctx, fromHex(stored.slice(4)))))
        return plain.startsWith(`${ctx}|`) ? plain.slice(ctx.length + 1) : null
      },
    }),
  })
}
