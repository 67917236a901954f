import type { Page } from 'playwright-core'
import { inWebKit } from './browser'

/**
 * Holds the page's requests whose address contains `part` for `ms` before they
 * go to the server; the returned function lets them through at once again.
 * The WebKitGTK layer cannot route requests, so there the page's fetch waits.
 */
export async function delayRequests(page: Page, part: string, ms: number): Promise<() => Promise<void>> {
  if (!inWebKit) {
    const match = (u: URL) => u.href.includes(part)
    await page.route(match, async (route) => {
      await new Promise((r) => setTimeout(r, ms))
      await route.fallback()
    })
    return () => page.unroute(match)
  }
  await page.evaluate(([p, wait]) => {
    const w = window as any
    const fetch = (w.__e2eUndelayed ??= w.fetch)
    w.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      const url = input instanceof Request ? input.url : String(input)
      return url.includes(p) ? new Promise((r) => setTimeout(r, wait)).then(() => fetch(input, init)) : fetch(input, init)
    }
  }, [part, ms] as const)
  return async () => {
    await page.evaluate(() => {
      const w = window as any
      if (w.__e2eUndelayed) w.fetch = w.__e2eUndelayed
    })
  }
}
