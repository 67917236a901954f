import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { REPAINT_CHANGES, axisKey, clearOnUse, contextOf, drawColumns, inPaint, paintAxisBase, paintColumns, patchCanvasTarget, patchRepaint, sameColumns, stampColumns, staleInPaint, writeColumns } from '../../../../tools/chartRepaint.mjs'

const FIELDS = { items: 'items', range: 'range', spacing: 'spacing', x: 'x', time: 'time', center: 'center', columnTime: 'time' }

interface Data { items: Array<{ x: number; time: number }>; range: { from: number; to: number } | null; spacing: number }

const data = (xs: number[], from = 0, spacing = 6): Data => ({
  items: xs.map((x, i) => ({ x, time: i })),
  range: { from, to: xs.length },
  spacing,
})
// Columns as the library makes them for `d` at `ratio`, stamped.
function columnsFor(d: Data, ratio: number) {
  const columns = d.items.slice(d.range!.from, d.range!.to).map((item) => ({ center: item.x * ratio, time: item.time }))
  stampColumns(columns, d, ratio, FIELDS)
  return columns
}

describe('keeping a histogram\'s columns across repaints', () => {
  const shown = data([10, 16, 22, 28], 1)
  const columns = columnsFor(shown, 2)

  it.each([
    ['the same bars in the same places', shown, 2, true],
    ['a bar at another place', data([10, 16, 23, 28], 1), 2, false],
    ['the view moved by a bar', data([10, 16, 22, 28, 34], 2), 2, false],
    ['another bar spacing', data([10, 16, 22, 28], 1, 7), 2, false],
    ['another pixel ratio', shown, 1, false],
    ['no bars in view', { ...shown, range: null }, 2, false],
  ] as const)('%s: kept %s', (_n, d, ratio, kept) => {
    expect(sameColumns(columns, d, ratio, FIELDS)).toBe(kept)
  })

  it('never keeps columns not made through it', () => {
    const unstamped = shown.items.slice(1).map((item) => ({ center: item.x * 2, time: item.time }))
    expect(sameColumns(unstamped, shown, 2, FIELDS)).toBe(false)
    expect(sameColumns([], data([]), 2, FIELDS)).toBe(false)
  })
})

describe('drawing a histogram through a picture of its columns', () => {
  const DRAW = { ...FIELDS, base: 'base', y: 'y', colour: 'colour', left: 'left', right: 'right' }
  const SOLID = ['#26a69a', '#ef5350']
  // What each repaint did: 'fill' (columns on the canvas), 'pixels' (columns written into the picture, then
  // copied), 'picture' (columns filled into the picture, then copied) or 'copy'.
  function painter() {
    const owner = {}
    const log: string[] = []
    const target = (name: string) => ({
      fillStyle: '' as unknown,
      fillRect: () => log.push(name),
      clearRect: () => {},
      drawImage: () => log.push('copy'),
      createImageData: (width: number, height: number) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
      putImageData: () => log.push('pixels'),
    })
    const picture = { width: 0, height: 0, getContext: () => target('picture') }
    let canvasFor: ((w: number, h: number) => typeof picture | null) = (w, h) => Object.assign(picture, { width: w, height: h })
    let pixelOf = (c: unknown) => (SOLID.includes(c as string) ? SOLID.indexOf(c as string) + 1 : null)
    const paint = (bars: { y: number[]; colours?: string[]; columns?: object[] }, size = { width: 100, height: 40 }) => {
      log.length = 0
      const data = { items: bars.y.map((y, i) => ({ y, colour: (bars.colours ?? SOLID)[i % 2] })), range: { from: 0, to: bars.y.length }, base: 20 }
      paintColumns(owner, target('canvas'), data, bars.columns ?? columns, 1, size, DRAW, canvasFor, (c) => SOLID.includes(c as string), pixelOf)
      return log.includes('copy') ? (log.includes('pixels') ? 'pixels' : log.includes('picture') ? 'picture' : 'copy') : 'fill'
    }
    return { paint, noCanvas: () => (canvasFor = () => null), noPixels: () => (pixelOf = () => null) }
  }
  const columns = [{ left: 0, right: 4 }, { left: 6, right: 10 }, { left: 12, right: 16 }]
  const bars = { y: [5, 30, 12] }

  it('writes changed columns into the picture and copies the picture while they stay', () => {
    const { paint } = painter()
    expect([paint(bars), paint(bars), paint(bars), paint(bars)]).toEqual(['pixels', 'copy', 'copy', 'copy'])
  })

  it('fills changed columns without their pixels, pictures them the second time they are the same and copies the picture after', () => {
    const { paint, noPixels } = painter()
    noPixels()
    expect([paint(bars), paint(bars), paint(bars), paint(bars)]).toEqual(['fill', 'picture', 'copy', 'copy'])
  })

  it.each([
    ['a bar on another row', { y: [5, 31, 12] }],
    ['a bar in another colour', { ...bars, colours: ['#26a69a', '#26a69a'] }],
    ['columns worked out anew', { ...bars, columns: columns.map((c) => ({ ...c })) }],
  ])('writes the columns again after %s, then copies them', (_n, changed) => {
    const { paint } = painter()
    paint(bars)
    paint(bars)
    expect([paint(changed), paint(changed), paint(changed)]).toEqual(['pixels', 'copy', 'copy'])
  })

  it('writes the columns again on a canvas of another size', () => {
    const { paint } = painter()
    paint(bars)
    paint(bars)
    expect([paint(bars, { width: 120, height: 40 }), paint(bars, { width: 120, height: 40 })]).toEqual(['pixels', 'copy'])
  })

  it('always fills translucent columns, and where there is no canvas for a picture', () => {
    const translucent = { ...bars, colours: ['rgba(38, 166, 154, 0.5)', '#ef5350'] }
    const a = painter()
    expect([a.paint(translucent), a.paint(translucent), a.paint(translucent)]).toEqual(['fill', 'fill', 'fill'])
    const b = painter()
    b.noCanvas()
    expect([b.paint(bars), b.paint(bars), b.paint(bars)]).toEqual(['fill', 'fill', 'fill'])
  })
})

describe('writing a histogram\'s columns as pixels', () => {
  const DRAW = { ...FIELDS, base: 'base', y: 'y', colour: 'colour', left: 'left', right: 'right' }
  const PIXEL: Record<string, number> = { up: 1, down: 2, flat: 3 }
  const W = 12
  const H = 10
  // What filling the columns one by one leaves on a clear canvas: each opaque fill sets the pixels it covers, clipped.
  function filled(data: object, columns: object[], ratio: number): number[] {
    const pixels = new Array<number>(W * H).fill(0)
    let colour = ''
    const ctx = {
      set fillStyle(c: unknown) { colour = c as string },
      drawImage: () => {},
      clearRect: () => {},
      fillRect(x: number, y: number, w: number, h: number) {
        for (let row = Math.max(0, y); row < Math.min(H, y + h); row++) {
          for (let col = Math.max(0, x); col < Math.min(W, x + w); col++) pixels[row * W + col] = PIXEL[colour]
        }
      },
    }
    drawColumns(ctx, data, columns, ratio, DRAW)
    return pixels
  }
  function written(data: object, columns: object[], ratio: number): number[] | null {
    const image = { width: W, height: H, data: new Uint8ClampedArray(W * H * 4).fill(9) }
    const done = writeColumns(image, data, columns, ratio, DRAW, (c) => PIXEL[c as string] ?? null)
    return done ? [...new Uint32Array(image.data.buffer)] : null
  }
  const bars = (ys: number[], colours: string[], base: number) => ({
    items: ys.map((y, i) => ({ y, colour: colours[i % colours.length] })),
    range: { from: 0, to: ys.length },
    base,
  })

  it.each([
    ['columns above and below the base line', bars([1, 8, 5, 5], ['up', 'down'], 5), [{ left: 0, right: 1 }, { left: 3, right: 4 }, { left: 6, right: 7 }, { left: 9, right: 10 }], 1],
    ['at pixel ratio 2 (a two-pixel base line)', bars([0.5, 4, 2.5], ['up', 'down', 'flat'], 2.5), [{ left: 0, right: 2 }, { left: 4, right: 6 }, { left: 8, right: 10 }], 2],
    ['columns over each other, the later one on top', bars([2, 7, 3], ['up', 'down', 'flat'], 5), [{ left: 0, right: 4 }, { left: 3, right: 6 }, { left: 6, right: 6 }], 1],
    ['columns past every edge of the canvas', bars([-3, 14, 0], ['down', 'up'], 12), [{ left: -2, right: 1 }, { left: 4, right: 7 }, { left: 10, right: 15 }], 1],
  ])('%s: the pixels filling would leave', (_n, data, columns, ratio) => {
    expect(written(data, columns, ratio)).toEqual(filled(data, columns, ratio))
  })

  it('gives up on a colour without a pixel', () => {
    expect(written(bars([1, 8], ['up', 'translucent'], 5), [{ left: 0, right: 1 }, { left: 3, right: 4 }], 1)).toBeNull()
  })
})

describe('clearing a top layer only where it may hold something', () => {
  // A rendering target whose drawing calls are logged, the clears among them.
  class Target {
    constructor(private readonly log: string[]) {}
    useBitmapCoordinateSpace(f: (scope: { context: { clearRect(): void }; bitmapSize: { width: number; height: number } }) => unknown) {
      return f({ context: { clearRect: () => this.log.push('clear') }, bitmapSize: { width: 10, height: 10 } })
    }
    useMediaCoordinateSpace(f: (scope: object) => unknown) {
      return f({})
    }
  }
  const repaint = (canvas: object, log: string[], draws: Array<'bitmap' | 'media'>) => {
    log.length = 0
    const target = new Target(log)
    const done = clearOnUse(target, canvas)
    for (const d of draws) (d === 'bitmap' ? target.useBitmapCoordinateSpace(() => log.push('draw')) : target.useMediaCoordinateSpace(() => log.push('draw')))
    done()
    return [...log]
  }

  it('clears before the first drawing, and once after the last repaint that drew', () => {
    const canvas = {}
    const log: string[] = []
    expect(repaint(canvas, log, [])).toEqual(['clear'])
    expect(repaint(canvas, log, [])).toEqual([])
    expect(repaint(canvas, log, ['media', 'bitmap'])).toEqual(['draw', 'draw'])
    expect(repaint(canvas, log, ['bitmap'])).toEqual(['clear', 'draw'])
    expect(repaint(canvas, log, [])).toEqual(['clear'])
    expect(repaint(canvas, log, [])).toEqual([])
  })
})

describe('drawing a price axis\'s background and marks through a picture', () => {
  // Each repaint's drawing: background, what draws below the marks, marks, and copies in or out of the picture.
  function axis(opts: { below?: () => boolean; noCanvas?: boolean } = {}) {
    const owner = {}
    const log: string[] = []
    const canvas = { width: 60, height: 300 }
    class Target {
      useBitmapCoordinateSpace(f: (scope: { context: object }) => unknown) {
        return f({ context: { globalCompositeOperation: 'source-over', drawImage: (from: unknown) => log.push(from === canvas ? 'picture taken' : 'picture copied') } })
      }
      useMediaCoordinateSpace(f: (scope: object) => unknown) {
        return f({})
      }
    }
    const picture = { width: 0, height: 0, getContext: () => ({ globalCompositeOperation: 'source-over', drawImage: () => log.push('picture taken') }) }
    const canvasFor = (w: number, h: number) => (opts.noCanvas ? null : Object.assign(picture, { width: w, height: h }))
    return (key: unknown[] | null) => {
      log.length = 0
      const target = new Target()
      paintAxisBase(
        owner,
        target,
        canvas,
        key,
        () => log.push('background'),
        () => (opts.below?.() ? target.useBitmapCoordinateSpace(() => log.push('below')) : undefined),
        () => log.push('marks'),
        canvasFor,
      )
      return log.join(', ')
    }
  }
  const key = [60, 300, '#131722', '1.10000', 150]

  it('draws, takes a picture the second time the same, then copies it while its key holds', () => {
    const paint = axis()
    expect([paint(key), paint([...key]), paint([...key])]).toEqual(['background, marks', 'background, marks, picture taken', 'picture copied'])
    const moved = [...key.slice(0, 4), 151]
    expect([paint(moved), paint(moved), paint(moved)]).toEqual(['background, marks', 'background, marks, picture taken', 'picture copied'])
    expect(paint([...moved, '1.20000', 40])).toBe('background, marks')
  })

  it('draws every time without a key or a canvas for the picture', () => {
    const paint = axis()
    expect([paint(null), paint(null)]).toEqual(['background, marks', 'background, marks'])
    const bare = axis({ noCanvas: true })
    expect([bare(key), bare(key), bare(key)]).toEqual(['background, marks', 'background, marks', 'background, marks'])
  })

  it('keeps what draws below the marks under them, and takes no picture while something does', () => {
    let below = false
    const paint = axis({ below: () => below })
    paint(key)
    paint(key)
    below = true
    expect(paint(key)).toBe('picture copied, below, background, below, marks')
    expect([paint(key), paint(key)]).toEqual(['background, below, marks', 'background, below, marks'])
    below = false
    expect([paint(key), paint(key), paint(key)]).toEqual(['background, marks', 'background, marks, picture taken', 'picture copied'])
  })

  it('has no key over a background that is not opaque, and one that tells the marks apart', () => {
    const f = { border: 'b', tick: 't', padding: 'p', label: 'label', coord: 'coord' }
    const keyOf = (bottom: string, marks: Array<{ label: string; coord: number }>) =>
      axisKey({ width: 60, height: 300 }, { width: 60, height: 300 }, '#131722', bottom, {}, { b: 1, t: 5, p: 4 }, '#d1d4dc', '12px sans-serif', false, marks, f, (c: unknown) => c === '#131722')
    expect(keyOf('rgba(0, 0, 0, 0)', [])).toBeNull()
    const marks = [{ label: '1.10000', coord: 150 }]
    expect(keyOf('#131722', marks)).toEqual(keyOf('#131722', [{ ...marks[0] }]))
    expect(keyOf('#131722', marks)).not.toEqual(keyOf('#131722', [{ ...marks[0], coord: 151 }]))
  })
})

describe('working out a price label\'s data once per repaint', () => {
  it('works it out at each ask outside a repaint and once per label within each', () => {
    const paint = { count: 0, epoch: 0 }
    const a = {}
    const b = {}
    const asks: boolean[][] = []
    asks.push([staleInPaint(paint, a), staleInPaint(paint, a)])
    inPaint(paint, () => asks.push([staleInPaint(paint, a), staleInPaint(paint, a), staleInPaint(paint, b), staleInPaint(paint, b)]))
    inPaint(paint, () => asks.push([staleInPaint(paint, a), staleInPaint(paint, a)]))
    asks.push([staleInPaint(paint, a)])
    expect(asks).toEqual([[true, true], [true, false, true, false], [true, false], [true]])
  })

  it('ends the marking when a repaint throws, and for the rest of one that began another', () => {
    const paint = { count: 0, epoch: 0 }
    const a = {}
    expect(() => inPaint(paint, () => { throw new Error('drawing failed') })).toThrow('drawing failed')
    expect([staleInPaint(paint, a), staleInPaint(paint, a)]).toEqual([true, true])
    const after: boolean[] = []
    inPaint(paint, () => {
      inPaint(paint, () => staleInPaint(paint, a))
      after.push(staleInPaint(paint, a), staleInPaint(paint, a))
    })
    expect(after).toEqual([true, true])
  })
})

describe('the repaint changes to the installed chart library', () => {
  const dist = (build: string) =>
    readFileSync(path.resolve(__dirname, `../../../../node_modules/lightweight-charts/dist/lightweight-charts.${build}.mjs`), 'utf8')

  it.each(['production', 'development'] as const)('makes each change at its one site in the %s build', (build) => {
    const patched = patchRepaint(dist(build), build)
    for (const change of Object.values(REPAINT_CHANGES)) {
      expect(patched.split(change[build].to).length - 1).toBe(1)
      expect(patched).not.toContain(change[build].from)
    }
    expect(patched).toContain('const __sameColumns = ')
  })

  it('refuses code it does not know rather than shipping it unchanged', () => {
    expect(() => patchRepaint('export const x = 1', 'production')).toThrow(/expected 1 site of the histogram columns change/)
  })
})

describe('keeping each canvas\'s context', () => {
  it('asks a canvas once, and a canvas that gave none again', () => {
    const contexts = new WeakMap<object, object>()
    const asked: string[] = []
    const canvas = (name: string, context: object | null) => ({ getContext: () => (asked.push(name), context) })
    const a = canvas('a', { of: 'a' })
    const b = canvas('b', { of: 'b' })
    const none = canvas('none', null)
    for (let i = 0; i < 3; i++) {
      expect(contextOf(contexts, a)).toEqual({ of: 'a' })
      expect(contextOf(contexts, b)).toEqual({ of: 'b' })
      expect(contextOf(contexts, none)).toBeNull()
    }
    expect(asked).toEqual(['a', 'b', 'none', 'none', 'none'])
  })

  it('changes the installed canvas helper at its one site and refuses other code', () => {
    const file = readFileSync(path.resolve(__dirname, '../../../../node_modules/fancy-canvas/canvas-rendering-target.mjs'), 'utf8')
    const patched = patchCanvasTarget(file)
    expect(patched.split('__contextOf(binding.canvasElement, contextOptions)').length - 1).toBe(1)
    expect(patched.split("getContext('2d', contextOptions)").length - 1).toBe(1)
    expect(() => patchCanvasTarget('export const x = 1')).toThrow(/expected 1 site of the context lookup/)
  })
})
