import type { Page } from 'playwright-core'
import { inWebKit } from './browser'

/**
 * Holds the page's requests whose address contains `part` before they go to
 * the server, until the returned function lets them (and later ones) through.
 * The WebKitGTK layer cannot route requests, so there the page's fetch waits.
 */
export async function holdRequests(page: Page, part: string): Promise<() => Promise<void>> {
  if (!inWebKit) {
    let release = () => {}
    const held = new Promise<void>((r) => { release = r })
    const match = (u: URL) => u.href.includes(part)
    await page.route(match, async (route) => {
      await held
      await route.fallback()
    })
    return async () => {
      release()
      await page.unroute(match)
    }
  }
  await page.evaluate((p) => {
    const w = window as any
    const fetch = (w.__e2eUnheld ??= w.fetch)
    let release = () => {}
    const held = new Promise<void>((r) => { release = r })
    w.__e2eRelease = release
    w.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      const url = input instanceof Request ? input.url : String(input)
      return url.includes(p) ? held.then(() => fetch(input, init)) : fetch(input, init)
    }
  }, part)
  return async () => {
    await page.evaluate(() => {
      const w = window as any
      if (w.__e2eUnheld) w.fetch = w.__e2eUnheld
      w.__e2eRelease?.()
    })
  }
}
