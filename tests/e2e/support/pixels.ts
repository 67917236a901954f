import type { Locator } from 'playwright-core'

/** The rising candles' colour of every chart. */
export const RISING = '#26A69A'

/** Pixels drawn in about `colour` on the canvases inside what `where` locates: what a trader sees of it. */
export function colourPixels(where: Locator, colour: string = RISING): Promise<number> {
  return where.evaluate((el, hex) => {
    const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16))
    let n = 0
    for (const c of Array.from(el.querySelectorAll('canvas'))) {
      if (!c.width || !c.height) continue
      const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] > 128 && Math.abs(d[i] - want[0]) < 24 && Math.abs(d[i + 1] - want[1]) < 24 && Math.abs(d[i + 2] - want[2]) < 24) n++
      }
    }
    return n
  }, colour)
}
