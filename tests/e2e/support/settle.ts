import { expect } from 'vitest'
import type { Page } from 'playwright-core'

// Waits on what the page says of itself rather than on the clock, which a
// loaded machine stretches.

/** `n` animation frames of the page: what a change asked for the next frame has laid out and drawn. */
export function frames(page: Page, n = 2): Promise<void> {
  return page.evaluate((count) => new Promise<void>((done) => {
    const next = (left: number) => (left > 0 ? requestAnimationFrame(() => next(left - 1)) : done())
    next(count)
  }), n)
}

/**
 * Resolves once no finite animation or transition runs in the page (only those
 * inside `root`, when given) and two frames have been drawn since: what moves,
 * fades or grows has come to rest.
 */
export async function settled(page: Page, root?: string): Promise<void> {
  // A style changed just now starts its transition at the next frame.
  await frames(page)
  await page.waitForFunction((sel) => {
    const within = sel ? document.querySelector(sel) : document.documentElement
    return document.getAnimations().every((a) => {
      const target = (a.effect as KeyframeEffect | null)?.target
      return a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity
        || !target || !within?.contains(target)
    })
  }, root ?? null)
  await frames(page)
}

/**
 * Resolves once the boxes of the elements `selector` finds stay the same over two
 * frames: a resize or zoom has been laid out, also where moving prices keep
 * transitions running.
 */
export async function steady(page: Page, selector: string): Promise<void> {
  await expect.poll(() => page.evaluate(async (sel) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r))
    const boxes = () => Array.from(document.querySelectorAll(sel), (e) => {
      const r = e.getBoundingClientRect()
      return [r.x, r.y, r.width, r.height].join()
    }).join(';')
    await frame()
    const before = boxes()
    await frame()
    await frame()
    return before === boxes()
  }, selector)).toBe(true)
}
