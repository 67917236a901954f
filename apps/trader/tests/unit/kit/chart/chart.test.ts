import { afterEach, describe, expect, test, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { LiveChartEngine, ZChart, type HoverReport } from '@/kit'
import { burstFor, newBookState, newParticleState, stepOrderbook } from '@/kit/chart/effects'
import { FALLING, RISING } from '@/kit/chart/palette'
import {
  approach,
  decimateMinMax,
  gridStep,
  interpolateAt,
  momentumOf,
  monotoneTangents,
  timeStep,
  valueRange,
  windowAt,
  windowEase,
} from '@/kit/chart/math'
import { parseColor } from '@/kit/chart/palette'
import { badgePath } from '@/kit/chart/badge'
import { drivenEngine, fakeContext, series } from './fakeCanvas'

const START = 1_700_000_000_000

describe('chart maths', () => {
  test.each([
    [100, 100, false, 99.8, 100.2],
    [100, 100, true, 99.98, 100.02],
    [10, 20, false, 8.8, 21.2],
    [10, 20, true, 9.9, 20.1],
  ])('range of %d..%d (exaggerate %s) is %d..%d', (lo, hi, ex, min, max) => {
    const r = valueRange(lo, hi, ex)
    expect(r.min).toBeCloseTo(min, 9)
    expect(r.max).toBeCloseTo(max, 9)
  })

  test('a window change is eased on the logarithm: halfway from 30 to 300 is their geometric mean', () => {
    expect(windowEase(0.5)).toBeCloseTo(0.5)
    expect(windowAt(30, 300, windowEase(0.5))).toBeCloseTo(94.868, 2)
    expect(windowAt(30, 300, 0)).toBeCloseTo(30, 9)
    expect(windowAt(30, 300, 1)).toBeCloseTo(300, 9)
  })

  test('smoothing looks the same at any frame rate', () => {
    const run = (frameMs: number, frames: number) => {
      let v = 0
      for (let i = 0; i < frames; i++) v = approach(v, 1, 0.08, frameMs)
      return v
    }
    expect(run(16.67, 60)).toBeCloseTo(run(33.34, 30), 9)
    expect(run(16.67, 60)).toBeCloseTo(run(50.01, 20), 9)
    expect(run(16.67, 1)).toBeCloseTo(0.08, 9)
  })

  test.each([
    ['a step holds flat at both levels', [0, 1, 2, 3], [0, 0, 1, 1], [0, 0, 0, 0]],
    ['a straight rise keeps its slope', [0, 1, 2, 3], [0, 2, 4, 6], [2, 2, 2, 2]],
    ['a turn has a flat tangent', [0, 1, 2], [0, 1, 0], [1, 0, -1]],
    ['a steep jump is limited to stay monotone', [0, 1, 2], [0, 0.1, 10], [0.0059988, 0.2999400, 9.9]],
  ])('tangents: %s', (_name, xs, ys, want) => {
    const m = [...monotoneTangents(xs, ys, xs.length)]
    m.forEach((v, i) => expect(v).toBeCloseTo(want[i]!, 6))
  })

  test.each([
    [[1, 2, 3, 4], 'flat'],
    [[1, 2, 3, 4, 5], 'up'],
    [[5, 4, 3, 2, 1], 'down'],
    [[3, 3, 3, 3, 3, 3], 'flat'],
    [[0, 10, 10, 10, 10, 10.5], 'flat'],
    [[0, 10, 10, 10, 10, 11.5], 'up'],
  ] as const)('momentum of %j is %s', (values, want) => {
    expect(momentumOf([...values])).toBe(want)
  })

  test.each([
    [10, 300, 0, 2],
    [10, 300, 2.5, 2.5],
    [10, 300, 0.5, 2],
    [0.05, 200, 0, 0.01],
    [1234, 250, 0, 200],
  ])('grid step for a range of %d over %d px (previous %d) is %d', (range, px, prev, want) => {
    expect(gridStep(range, px, prev)).toBeCloseTo(want, 9)
  })

  test.each([
    [30, 508, 5],
    [30, 200, 10],
    [10, 500, 2],
    [300, 508, 60],
    [3600, 500, 600],
    [1e6, 500, 604800],
  ])('time step for a %d s window over %d px is %d s', (w, px, want) => {
    expect(timeStep(w, px)).toBe(want)
  })

  test.each([
    ['#3b82f6', [59, 130, 246]],
    ['#abc', [170, 187, 204]],
    ['#3b82f6cc', [59, 130, 246]],
    ['rgb(1, 2, 3)', [1, 2, 3]],
    ['rgba(10,20,30,0.5)', [10, 20, 30]],
    ['teal', [128, 128, 128]],
    ['#12', [128, 128, 128]],
  ])('colour %s reads as %j', (text, want) => {
    expect(parseColor(text)).toEqual(want)
  })

  test.each([
    ['keeps the extremes of each pixel in order', [0, 0.2, 0.5, 0.8, 1.1, 1.6, 2.5], [5, 1, 9, 4, 3, 7, 6], [0, 0.2, 0.5, 1.1, 1.6, 2.5], [5, 1, 9, 3, 7, 6]],
    ['leaves sparse points alone', [0, 2, 4, 6], [1, 2, 3, 4], [0, 2, 4, 6], [1, 2, 3, 4]],
    ['keeps the first and last points', [0, 0.1, 0.2, 0.3], [1, 5, 0, 2], [0, 0.1, 0.2, 0.3], [1, 5, 0, 2]],
    ['one pixel of many points becomes its low and high', [0.5, 3, 3.1, 3.2, 3.3, 3.4, 9], [0, 4, 8, 2, 6, 5, 0], [0.5, 3.1, 3.2, 9], [0, 8, 2, 0]],
  ])('thinning %s', (_name, xs, ys, wantX, wantY) => {
    const x = Float64Array.from(xs)
    const y = Float64Array.from(ys)
    const n = decimateMinMax(x, y, xs.length, 1)
    expect([[...x.slice(0, n)], [...y.slice(0, n)]]).toEqual([wantX, wantY])
  })

  test('interpolation holds the end values outside the points', () => {
    const t = [0, 10, 20]
    const v = [1, 3, 2]
    expect([-5, 0, 5, 15, 20, 99].map((x) => interpolateAt(t, v, 3, x))).toEqual([1, 1, 2, 2.5, 2, 2])
  })

  test('the tailed badge ends in a point at mid-height', () => {
    expect(badgePath(40, true)).toMatch(/ 0,11 C/)
    expect(badgePath(40, false)).not.toContain('C')
  })
})

describe('particle bursts', () => {
  // strengths frame by frame (100 ms apart) -> burst sizes (0 for none)
  const run = (strengths: number[], momentum: 'up' | 'down' = 'up', downMomentum = false) => {
    const state = newParticleState()
    return strengths.map((s) => burstFor(state, momentum, s, downMomentum, 100)?.size ?? 0)
  }
  test.each([
    ['strong rises burst at full size 400 ms apart, three in a row', [0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2], [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0]],
    ['mild rises burst smaller each time', [0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1], [1, 0, 0, 0, 0.6, 0, 0, 0, 0.35, 0, 0, 0, 0]],
    ['a calm spell starts a new run', [0.2, 0, 0, 0, 0.2, 0.05, 0.05, 0.05, 0.2, 0.2, 0.2, 0.2, 0.2], [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]],
    ['weak moves never burst', [0.05, 0.07, 0.079], [0, 0, 0]],
  ])('%s', (_name, strengths, want) => {
    expect(run(strengths)).toEqual(want)
  })
  test('a fall bursts only with downward momentum switched on', () => {
    expect(run([0.2], 'down', false)).toEqual([0])
    expect(run([0.2], 'down', true)).toEqual([1])
  })
})

describe('order-book labels', () => {
  const plot = { left: 12, top: 12, right: 520, bottom: 272, w: 508, h: 260 }
  const spawnY = plot.bottom - 6
  const run = (books: (i: number) => { bids: [number, number][]; asks: [number, number][] }, frames: number, strength = 0) => {
    const { ctx } = fakeContext()
    const state = newBookState()
    let seed = 3
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646
    for (let i = 0; i < frames; i++) stepOrderbook(ctx, plot, books(i), state, strength, 1000 / 60, random, [0, 0, 0])
    return state
  }
  const steady = () => ({ bids: [[1.1, 12.4]] as [number, number][], asks: [[1.2, 2.5]] as [number, number][] })

  test('labels carry the level size in its side colour, spawn 22 px apart and rise until they die', () => {
    const state = run(steady, 120)
    const texts = new Set(state.labels.map((l) => `${l.text} ${l.color === RISING ? 'bid' : l.color === FALLING ? 'ask' : '?'}`))
    expect([...texts].every((t) => t === '+ $12 bid' || t === '+ $2.5 ask')).toBe(true)
    expect(state.labels.length).toBeGreaterThan(2)
    const ys = state.labels.map((l) => l.y)
    // older labels are higher; a new one waits until the last has risen 22 px
    ys.slice(1).forEach((y, i) => expect(ys[i]! - y).toBeLessThan(0))
    expect(ys.at(-1)! - ys.at(-2)!).toBeGreaterThanOrEqual(21)
    expect(Math.max(...ys)).toBeLessThanOrEqual(spawnY)
    // after the life of the first ones, every label still living is young enough and inside
    const later = run(steady, 8 * 60)
    expect(later.labels.every((l) => l.life > 0 && l.y >= plot.top - 14)).toBe(true)
    expect(later.labels.length).toBeLessThanOrEqual(50)
  })

  test('a churning book and a strong move speed the labels up to 160 px/s', () => {
    expect(run(steady, 300).speed).toBeCloseTo(60, 1)
    const churning = (i: number) => ({ bids: [[1.1, i % 2 ? 10 : 30]] as [number, number][], asks: [[1.2, i % 2 ? 30 : 10]] as [number, number][] })
    expect(run(churning, 300).speed).toBeGreaterThan(150)
    expect(run(steady, 300, 0.5).speed).toBeCloseTo(160, 0)
  })

  test('a book without sizes draws nothing', () => {
    expect(run(() => ({ bids: [[1.1, 0]], asks: [] }), 60).labels).toEqual([])
  })
})

describe('LiveChartEngine', () => {
  const made: ReturnType<typeof drivenEngine>[] = []
  const make = (...args: Parameters<typeof drivenEngine>) => {
    const d = drivenEngine(...args)
    made.push(d)
    return d
  }
  afterEach(() => {
    while (made.length) made.pop()!.engine.destroy()
  })

  test('a canvas without a 2D context cannot carry the chart', () => {
    const canvas = document.createElement('canvas')
    canvas.getContext = (() => null) as never
    expect(() => new LiveChartEngine(canvas, document.createElement('div'))).toThrow('Canvas 2d context not available')
  })

  test.each([
    [false, 99.8, 100.2],
    [true, 99.98, 100.02],
  ])('equal values everywhere (exaggerate %s) give %d..%d', (exaggerate, min, max) => {
    const d = make({ data: series(START, 30, () => 100), value: 100, exaggerate })
    d.frame(16)
    const r = d.engine.snapshot().range!
    expect(r.min).toBeCloseTo(min, 9)
    expect(r.max).toBeCloseTo(max, 9)
  })

  test('a window change from 30 to 300 s shows about 94.9 s halfway through', () => {
    const d = make({ data: series(START, 400, (i) => 100 + Math.sin(i / 7)), value: 100 })
    d.frames(5, 16)
    d.engine.update({ window: 300 })
    d.frame(25)
    d.frames(15, 25)
    expect(d.engine.snapshot().displayWindow).toBeCloseTo(94.868, 1)
    d.frames(16, 25)
    expect(d.engine.snapshot().displayWindow).toBe(300)
  })

  test('the displayed value and range move alike at 60, 30 and 20 frames a second', () => {
    const runAt = (ms: number) => {
      const d = make({ data: series(START, 30, (i) => 100 + (i % 3)), value: 100 })
      d.frame(16)
      d.engine.update({ value: 108 })
      d.frames(Math.round(300 / ms), ms)
      return d.engine.snapshot()
    }
    const a = runAt(16.67)
    // The speed depends on the distance left, so rates differ by a few hundredths;
    // a per-frame step would leave the 20 fps run half as far along.
    for (const b of [runAt(33.34), runAt(50)]) {
      expect(Math.abs(b.displayValue! - a.displayValue!)).toBeLessThan(0.25)
      expect(Math.abs(b.range!.max - a.range!.max)).toBeLessThan(0.25)
    }
    expect(a.displayValue).toBeGreaterThan(105)
    expect(a.displayValue).toBeLessThan(107.5)
  })

  test.each([
    [true, 12 + 0.95 * 508],
    [false, 12 + 0.985 * 508],
  ])('with badge %s the live point stands at x %d, leaving the headroom empty', (badge, liveX) => {
    const d = make({ data: series(START, 40, (i) => 50 + i / 10), value: 54, badge })
    const reports: (HoverReport | null)[] = []
    d.engine.setHoverCallback((r) => reports.push(r))
    d.frames(80, 16)
    d.container.dispatchEvent(new MouseEvent('mousemove', { clientX: 519 }))
    d.frame(16)
    expect(reports.at(-1)!.x).toBeCloseTo(liveX, 1)
    d.container.dispatchEvent(new MouseEvent('mouseleave'))
    expect(reports.at(-1)).toBeNull()
  })

  test('the pointer reports the interpolated value at its time', () => {
    const d = make({ data: series(START, 40, (i) => i), value: 40, badge: false })
    const reports: HoverReport[] = []
    d.engine.setHoverCallback((r) => r && reports.push(r))
    d.frames(60, 16)
    d.container.dispatchEvent(new MouseEvent('mousemove', { clientX: 266 }))
    d.frame(16)
    const r = reports.at(-1)!
    // x 266 is halfway across the 508 px plot
    const nowSec = d.now / 1000
    const left = nowSec + 30 * 0.015 - 30
    expect(r.time).toBeCloseTo(left + 15, 3)
    // the points rise one a second up to the last one, 40 at START
    expect(r.value).toBeCloseTo(r.time - (START / 1000 - 40), 3)
  })

  test('fewer than five visible points keep the momentum flat and spawn nothing', () => {
    const d = make({ data: series(START, 3, (i) => 100 + i * 5), value: 115, degen: true })
    d.frames(120, 16)
    expect(d.engine.snapshot()).toMatchObject({ momentum: 'flat', particles: 0, shake: 0 })
  })

  test('strong rises burst particles, shake the frame and report up', () => {
    const d = make({ data: series(START, 30, () => 100), value: 100, degen: { scale: 1 } })
    const dirs: string[] = []
    d.engine.setDegenCallback((dir) => dirs.push(dir))
    d.frames(100, 16)
    expect(d.engine.snapshot().particles).toBe(0)
    const rising = series(d.now, 30, (i) => (i < 25 ? 100 : 100 + (i - 24) * 3))
    d.engine.update({ data: rising, value: rising.at(-1)!.value })
    d.frames(3, 16)
    const s = d.engine.snapshot()
    expect(s.momentum).toBe('up')
    expect(s.particles).toBeGreaterThan(10)
    expect(s.particles).toBeLessThanOrEqual(80)
    expect(s.shake).toBeGreaterThan(3)
    expect(dirs[0]).toBe('up')
  })

  test('a hidden page stops the loop; showing it resumes with at most 50 ms of animation', () => {
    const twin = make({ data: series(START, 30, () => 100), value: 100 })
    const d = make({ data: series(START, 30, () => 100), value: 100 })
    for (const e of [twin, d]) {
      e.frames(30, 16)
      e.engine.update({ value: 110 })
    }
    try {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' })
      d.frame(16)
      expect(d.queue).toHaveLength(0)
      expect(d.engine.snapshot().running).toBe(false)
      d.advance(10_000)
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' })
      document.dispatchEvent(new Event('visibilitychange'))
      expect(d.queue).toHaveLength(1)
      d.frame(0)
    } finally {
      delete (document as unknown as Record<string, unknown>).visibilityState
    }
    expect(document.visibilityState).toBe('visible')
    twin.frame(50)
    expect(d.engine.snapshot().displayValue).toBeCloseTo(twin.engine.snapshot().displayValue!, 9)
  })

  test('data leaving fades back to the wave and forgets the range', () => {
    const d = make({ data: series(START, 30, () => 10), value: 10 })
    d.frames(80, 16)
    expect(d.engine.snapshot().reveal).toBe(1)
    d.engine.update({ data: [] })
    d.frames(10, 16)
    expect(d.engine.snapshot().range).not.toBeNull()
    d.frames(80, 16)
    expect(d.engine.snapshot()).toMatchObject({ reveal: 0, range: null, badgeText: null })
  })

  test('the badge shows the displayed value and keeps its width as digits change', () => {
    const d = make({ data: series(START, 30, () => 1099.99), value: 1099.99, formatValue: (v: number) => v.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }) })
    d.frames(40, 16)
    const badge = d.container.querySelector('[data-slot=chart-badge]') as HTMLElement
    const svgWidth = () => badge.querySelector('svg')!.getAttribute('width')
    expect(d.engine.snapshot().badgeText).toBe('1,099.99')
    const before = svgWidth()
    d.engine.update({ value: 1100 })
    d.frames(60, 16)
    expect(d.engine.snapshot().badgeText).toBe('1,100.00')
    expect(svgWidth()).toBe(before)
  })

  test('a new live candle grows from its open and blends toward its colour', () => {
    const candles = Array.from({ length: 10 }, (_, i) => ({ time: START / 1000 - 600 + i * 60, open: 1, high: 2, low: 0.5, close: 1.5 }))
    const live = { time: START / 1000 - 5, open: 1.5, high: 1.9, low: 1.4, close: 1.8 }
    const d = make({ mode: 'candle', candles, liveCandle: live, window: 900 })
    d.frame(16)
    expect(d.engine.snapshot().liveCandle).toMatchObject({ open: 1.5, high: 1.5, low: 1.5, close: 1.5, alpha: 0, bull: 0.5 })
    d.frames(120, 16)
    const lc = d.engine.snapshot().liveCandle!
    expect(lc.close).toBeCloseTo(1.8, 4)
    expect(lc.high).toBeCloseTo(1.9, 4)
    expect(lc.alpha).toBe(1)
    expect(lc.bull).toBeGreaterThan(0.99)
    expect(d.engine.snapshot().badgeText).toBeNull()
  })

  test('several series share one range and report the first series under the pointer', () => {
    const d = make({
      series: [
        { id: 'a', label: 'Bid', color: '#22c55e', value: 10, data: series(START, 40, () => 10) },
        { id: 'b', label: 'Ask', color: '#ef4444', value: 20, data: series(START, 40, () => 20) },
      ],
    })
    const reports: (HoverReport | null)[] = []
    d.engine.setHoverCallback((r) => reports.push(r))
    d.frame(16)
    expect(d.engine.snapshot().range).toEqual({ min: 8.8, max: 21.2 })
    d.container.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }))
    d.frame(16)
    expect(reports.at(-1)!.value).toBeCloseTo(10, 6)
  })

  test('destroy stops the loop, the listeners and removes the badge', () => {
    const d = make({ data: series(START, 30, () => 1), value: 1 })
    const reports: unknown[] = []
    d.engine.setHoverCallback((r) => reports.push(r))
    d.frames(5, 16)
    d.engine.destroy()
    d.container.dispatchEvent(new MouseEvent('mousemove', { clientX: 100 }))
    d.container.dispatchEvent(new MouseEvent('mouseleave'))
    d.frame(16)
    expect(reports).toEqual([])
    expect(d.container.querySelector('[data-slot=chart-badge]')).toBeNull()
  })
})

describe('ZChart', () => {
  afterEach(() => vi.useRealTimers())

  test('window buttons move the window and report it; the attribute only sets the start', async () => {
    vi.useFakeTimers({ now: START })
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation((() => fakeContext().ctx) as never)
    vi.spyOn(HTMLDivElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 600, height: 300 } as DOMRect)
    const windows = [{ secs: 30, label: '30s' }, { secs: 300, label: '5m' }]
    const w = mount(ZChart, { props: { windows, data: series(START, 30, () => 5), value: 5, showValue: true }, attachTo: document.body })
    const root = () => w.find('[data-slot=chart]')
    const pressed = () => w.findAll('[data-slot=chart-windows] button').map((b) => b.attributes('aria-pressed'))
    expect([root().attributes('data-window'), pressed()]).toEqual(['30', ['true', 'false']])
    await w.find('button[data-secs="300"]').trigger('click')
    await w.find('button[data-secs="300"]').trigger('click')
    expect(w.emitted('window-change')).toEqual([[300]])
    expect([root().attributes('data-window'), pressed()]).toEqual(['300', ['false', 'true']])
    await w.setProps({ window: 30 })
    expect(root().attributes('data-window')).toBe('300')
    vi.advanceTimersByTime(100)
    expect(w.find('[data-slot=chart-value]').text()).toBe('5.00')
    w.unmount()
    expect(document.querySelector('[data-slot=chart-badge]')).toBeNull()
  })

  test('without a 2D canvas the chart cannot mount', () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation((() => null) as never)
    expect(() => mount(ZChart)).toThrow('Canvas 2d context not available')
  })
})
