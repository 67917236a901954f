import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import {
  ZAnimatedNumber,
  ZConfetti,
  ZElasticSlider,
  ZGradientText,
  ZInfiniteScroll,
  ZMagneticButton,
  ZMarquee,
  ZResizable,
  ZTypewriter,
} from '@/kit'
import { countFrame, decimalsOf, rollColumns } from '@/kit/effects/animatedNumber'
import { createBurst, stepBurst } from '@/kit/effects/confetti'
import { valueBarIndex, waveFactor } from '@/kit/effects/elastic'
import { gradientStops } from '@/kit/effects/gradient'

const box = (el: Element, r: { left?: number; top?: number; width: number; height: number }) => {
  const left = r.left ?? 0
  const top = r.top ?? 0
  el.getBoundingClientRect = () =>
    ({ left, top, width: r.width, height: r.height, right: left + r.width, bottom: top + r.height, x: left, y: top }) as DOMRect
}

describe('elastic slider', () => {
  test.each([
    [50, 0, 100, 36, 18],
    [0, 0, 100, 36, 0],
    [100, 0, 100, 36, 35],
    [25, 0, 100, 5, 1],
  ])('value %d of %d..%d over %d bars stands at bar %d', (v, min, max, bars, want) => {
    expect(valueBarIndex(v, min, max, bars)).toBe(want)
  })
  test.each([
    [0, 0.15],
    [4, 0.575],
    [8, 1],
    [12, 1],
  ])('a bar %d away from the centre has factor %d', (d, want) => {
    expect(waveFactor(d, 8, 0.85)).toBeCloseTo(want, 6)
  })

  test('the value lights its bars; keys and the pointer set it within the range', async () => {
    const w = mount(ZElasticSlider, { props: { defaultValue: 50 } })
    const active = () => w.findAll('[data-slot=elastic-bar][data-active]').length
    expect(active()).toBe(19)
    const slider = w.find('[role=slider]')
    const keys: [string, number][] = [
      ['ArrowRight', 51], ['PageUp', 61], ['ArrowDown', 60], ['End', 100], ['ArrowUp', 100], ['PageDown', 90], ['Home', 0], ['ArrowLeft', 0],
    ]
    for (const [key, want] of keys) {
      await slider.trigger('keydown', { key })
      expect(slider.attributes('aria-valuenow'), key).toBe(String(want))
    }
    box(slider.element, { left: 100, width: 228, height: 40 })
    // 14 px side spacing: 100 + 14 + 200 * 0.25
    await slider.trigger('pointerdown', { clientX: 164, clientY: 10, pointerId: 1 })
    expect(slider.attributes('aria-valuenow')).toBe('25')
    expect(slider.attributes('data-lively')).toBe('true')
    await slider.trigger('pointermove', { clientX: 500, clientY: 10, pointerId: 1 })
    expect(slider.attributes('aria-valuenow')).toBe('100')
    await slider.trigger('pointerup', { clientX: 500, clientY: 10, pointerId: 1 })
    expect(slider.attributes('data-lively')).toBeUndefined()
    expect(w.emitted('change')!.at(-1)).toEqual([100])
  })

  test('while lively the bars dip around the hovered bar and stand taller', async () => {
    const w = mount(ZElasticSlider, { props: { defaultValue: 0, barCount: 11, waveRadius: 4, waveIntensity: 0.5 } })
    const heights = () => w.findAll('[data-slot=elastic-bar]').map((b) => parseFloat((b.element as HTMLElement).style.height))
    expect(new Set(heights())).toEqual(new Set([40]))
    const slider = w.find('[role=slider]')
    box(slider.element, { width: 128, height: 40 })
    await slider.trigger('pointerenter')
    await slider.trigger('pointermove', { clientX: 64, clientY: 5 })
    const h = heights()
    expect(h[5]).toBeCloseTo(37.5)
    expect(h[0]).toBe(75)
    expect(h[4]).toBeGreaterThan(h[5]!)
    expect(h[4]).toBeCloseTo(h[6]!)
    expect(w.find('[data-slot=elastic-tooltip]').text()).toBe('50')
  })
})

describe('animated number', () => {
  test.each([
    ['9', [['i0', 9]]],
    ['10', [['i1', 1], ['i0', 0]]],
    ['1,234.50', [['i3', 1], ['o0', ','], ['i2', 2], ['i1', 3], ['i0', 4], ['o1', '.'], ['f0', 5], ['f1', 0]]],
    ['-3,5', [['o0', '-'], ['i0', 3], ['o1', ','], ['f0', 5]]],
    ['$12', [['o0', '$'], ['i1', 1], ['i0', 2]]],
  ])('%s rolls in columns %j', (text, want) => {
    expect(rollColumns(text).map((c) => [c.key, c.digit ?? c.char])).toEqual(want)
  })

  test.each([
    [1.5, 2.25, 0, 1.5],
    [1.5, 2.25, 0.5, 2.16],
    [1.5, 2.25, 1, 2.25],
    [0, 10, 0.5, 9],
    [100, 0, 0.25, 42],
  ])('counting %d to %d shows %d at t=%d', (from, to, t, want) => {
    expect(countFrame(from, to, t)).toBe(want)
  })
  test('decimals come from the plain text', () => {
    expect([decimalsOf(2.25), decimalsOf(10), decimalsOf(1e-7), decimalsOf(1.5e-7)]).toEqual([2, 0, 7, 8])
  })

  describe('changes after mounting', () => {
    beforeEach(() => vi.useFakeTimers())
    afterEach(() => vi.useRealTimers())

    test('roll keeps the units column and adds a tens column', async () => {
      const w = mount(ZAnimatedNumber, { props: { value: 9 } })
      const cols = () => w.findAll('[data-slot=roll] [data-column]').map((c) => [c.attributes('data-column'), c.find('[data-digit]').attributes('data-digit')])
      expect(cols()).toEqual([['i0', '9']])
      const units = w.find('[data-column=i0]').element
      await w.setProps({ value: 10 })
      expect(cols()).toEqual([['i1', '1'], ['i0', '0']])
      expect(w.find('[data-column=i0]').element).toBe(units)
      expect((w.find('[data-column=i0] [data-digit]').element as HTMLElement).style.transition).toContain('600ms')
    })

    test('count frames carry the new value\'s decimals and end on it exactly', async () => {
      const w = mount(ZAnimatedNumber, { props: { value: 1.5, animation: 'count', duration: 300 } })
      await w.setProps({ value: 2.25 })
      const seen: string[] = []
      for (let i = 0; i < 24; i++) {
        vi.advanceTimersByTime(16)
        await nextTick()
        seen.push(w.find('[data-slot=text]').text())
      }
      expect(seen.at(-1)).toBe('2.25')
      expect(seen.slice(0, -1).every((t) => /^\d\.\d{1,2}$/.test(t))).toBe(true)
      expect(new Set(seen).size).toBeGreaterThan(5)
    })

    test.each([
      ['slide', 'up', 'translateY(-100%)', 'translateY(0%)'],
      ['slide', 'down', 'translateY(100%)', 'translateY(0%)'],
      ['flip', 'up', 'rotateX(-90deg)', 'rotateX(0deg)'],
    ] as const)('%s with trend %s moves the old text away and the new one in', async (animation, trend, oldEnd, newEnd) => {
      const w = mount(ZAnimatedNumber, { props: { value: 5, animation, trend, duration: 200 } })
      await w.setProps({ value: 6 })
      const layer = (k: string) => w.find(`[data-layer=${k}]`)
      expect([layer('old').text(), layer('new').text()]).toEqual(['5', '6'])
      expect((layer('old').element as HTMLElement).style.transition).toBe('none')
      vi.advanceTimersByTime(40)
      await nextTick()
      expect((layer('old').element as HTMLElement).style.transform).toBe(oldEnd)
      expect((layer('new').element as HTMLElement).style.transform).toBe(newEnd)
      vi.advanceTimersByTime(300)
      await nextTick()
      expect(w.find('[data-layer=old]').exists()).toBe(false)
      expect(w.find('[data-slot=text]').text()).toBe('6')
    })

    test('without animation, or with locale options, the text is replaced at once', async () => {
      const w = mount(ZAnimatedNumber, { props: { value: 1234.5, animation: 'slide', animated: false, locale: 'en-US', formatOptions: { minimumFractionDigits: 2 }, prefix: '$' } })
      expect(w.find('[data-slot=text]').text()).toBe('1,234.50')
      await w.setProps({ value: 99 })
      expect(w.find('[data-slot=text]').text()).toBe('99.00')
      expect(w.find('[data-slot=prefix]').text()).toBe('$')
    })
  })
})

describe('typewriter', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  // The shown line sampled every 10 ms until nothing changes for 3 s.
  async function timeline(props: InstanceType<typeof ZTypewriter>['$props']) {
    const w = mount(ZTypewriter, { props })
    const line = () => w.find('[data-slot=typewriter-text]').text()
    const seen = [line()]
    for (let quiet = 0; quiet < 300; quiet++) {
      vi.advanceTimersByTime(10)
      await nextTick()
      if (line() !== seen.at(-1)) {
        seen.push(line())
        quiet = 0
      }
      if (seen.length > 60) break
    }
    return { seen, w }
  }

  test('a list without loop types, deletes and stops empty', async () => {
    const { seen } = await timeline({ text: ['Ab', 'C'], loop: false, speed: 20, deleteSpeed: 10, delay: 100 })
    expect(seen).toEqual(['', 'A', 'Ab', 'A', '', 'C', ''])
  })
  test('a single text without loop stays', async () => {
    const { seen, w } = await timeline({ text: 'Hi', loop: false, speed: 20 })
    expect(seen).toEqual(['', 'H', 'Hi'])
    expect(w.find('[aria-hidden=true]').text()).toBe('|')
  })
  test('with loop the texts come round again; a new text restarts from the first', async () => {
    const w = mount(ZTypewriter, { props: { text: ['A', 'B'], speed: 10, deleteSpeed: 10, delay: 50 } })
    const line = () => w.find('[data-slot=typewriter-text]').text()
    const seen: string[] = []
    for (let i = 0; i < 120; i++) {
      vi.advanceTimersByTime(5)
      await nextTick()
      if (line() !== seen.at(-1)) seen.push(line())
    }
    expect(seen.slice(0, 7)).toEqual(['', 'A', '', 'B', '', 'A', ''])
    await w.setProps({ text: 'Z' })
    expect(line()).toBe('')
    vi.advanceTimersByTime(10)
    await nextTick()
    expect(line()).toBe('Z')
  })
})

describe('marquee', () => {
  test.each([
    [{}, '30s', 'normal', 'zarn-marquee-x'],
    [{ speed: 10 }, '10s', 'normal', 'zarn-marquee-x'],
    [{ direction: 'right' }, '30s', 'reverse', 'zarn-marquee-x'],
    [{ direction: 'up' }, '30s', 'normal', 'zarn-marquee-y'],
    [{ direction: 'down' }, '30s', 'reverse', 'zarn-marquee-y'],
  ] as const)('%j: one pass in %s, %s', (props, duration, direction, name) => {
    const w = mount(ZMarquee, { props, slots: { default: '<span>EURUSD</span>' } })
    const track = (w.find('[data-slot=marquee-track]').element as HTMLElement).style
    expect([track.animationDuration, track.animationDirection, track.animationName]).toEqual([duration, direction, name])
    expect(w.findAll('span').map((s) => s.text())).toEqual(['EURUSD', 'EURUSD'])
  })
  test('pausing on hover resumes where it stopped', async () => {
    const w = mount(ZMarquee, { props: { pauseOnHover: true } })
    const state = () => (w.find('[data-slot=marquee-track]').element as HTMLElement).style.animationPlayState
    await w.trigger('mouseenter')
    expect(state()).toBe('paused')
    await w.trigger('mouseleave')
    expect(state()).toBe('running')
  })
})

describe('gradient text', () => {
  test.each([
    [{}, ['#6366f1', '#8b5cf6', '#ec4899']],
    [{ preset: 'ocean' }, ['#06b6d4', '#3b82f6', '#8b5cf6']],
    [{ from: '#fff' }, ['#fff', '#000']],
    [{ to: '#f00', via: '#0f0' }, ['#000', '#0f0', '#f00']],
    [{ from: '#111', via: '#222', to: '#333', preset: 'neon' }, ['#111', '#222', '#333']],
  ] as const)('%j paints %j', (props, want) => {
    expect(gradientStops(props)).toEqual(want)
  })
  test('animating doubles the gradient and restarts when the duration changes', async () => {
    const w = mount(ZGradientText, { props: { animate: true, duration: 3 }, slots: { default: 'Profit' } })
    const el = () => w.find('[data-slot=gradient-text]').element as HTMLElement
    const first = el()
    expect([first.style.backgroundSize, first.style.animation]).toEqual(['200% 100%', 'zarn-gradient-pan 3s linear infinite'])
    await w.setProps({ duration: 5 })
    expect(el()).not.toBe(first)
    await w.setProps({ animate: false })
    expect(el().style.animation).toBe('')
  })
})

describe('resizable', () => {
  test.each([
    ['horizontal', { clientX: 20, clientY: 0 }, 20],
    ['horizontal', { clientX: 300, clientY: 0 }, 75],
    ['horizontal', { clientX: 390, clientY: 0 }, 80],
    ['vertical', { clientX: 0, clientY: 150 }, 75],
  ] as const)('%s drag to %j sets %d %%', async (direction, at, want) => {
    const w = mount(ZResizable, { props: { direction } })
    box(w.element, { width: 400, height: 200 })
    const handle = w.find('[data-slot=resizable-handle]')
    await handle.trigger('pointerdown', { pointerId: 1 })
    await handle.trigger('pointermove', { pointerId: 1, ...at })
    await handle.trigger('pointerup', { pointerId: 1 })
    await handle.trigger('pointermove', { pointerId: 1, clientX: 200, clientY: 100 })
    expect(w.emitted('resize')).toEqual([[want]])
    expect((w.find('[data-slot=resizable-first]').element as HTMLElement).style.flexBasis).toBe(`${want}%`)
  })
})

describe('infinite scroll', () => {
  let observed: { callback: IntersectionObserverCallback; options?: IntersectionObserverInit; disconnected: boolean }[] = []
  beforeEach(() => {
    observed = []
    vi.stubGlobal('IntersectionObserver', class {
      entry: (typeof observed)[number]
      constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
        this.entry = { callback, options, disconnected: false }
        observed.push(this.entry)
      }
      observe() {}
      disconnect() {
        this.entry.disconnected = true
      }
    })
  })
  afterEach(() => vi.unstubAllGlobals())
  const seen = (inRange: boolean) => observed.at(-1)!.callback([{ isIntersecting: inRange } as IntersectionObserverEntry], {} as IntersectionObserver)

  test('asks for more when the sentinel comes into range, never while loading or disabled', async () => {
    const w = mount(ZInfiniteScroll, { props: { threshold: 150 } })
    expect(observed[0]!.options).toEqual({ root: null, rootMargin: '0px 0px 150px 0px' })
    seen(true)
    expect(w.emitted('load-more')).toHaveLength(1)
    await w.setProps({ loading: true })
    expect(w.find('[data-slot=infinite-scroll-loader]').exists()).toBe(true)
    seen(false)
    seen(true)
    expect(w.emitted('load-more')).toHaveLength(1)
    // the page came in but the sentinel is still in range: the next one follows
    await w.setProps({ loading: false })
    expect(w.emitted('load-more')).toHaveLength(2)
    await w.setProps({ disabled: true })
    seen(false)
    seen(true)
    expect(w.emitted('load-more')).toHaveLength(2)
    w.unmount()
    expect(observed.every((o) => o.disconnected)).toBe(true)
  })
})

describe('confetti', () => {
  test('a burst starts at the centre heading up within the spread, in the given colours', () => {
    let seed = 1
    const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646
    const burst = createBurst({ count: 40, spread: 70, colors: ['#f00', '#0f0'], width: 800, height: 600, random })
    expect(burst).toHaveLength(40)
    for (const p of burst) {
      expect(Math.abs(p.x - 400)).toBeLessThanOrEqual(10)
      expect(p.y).toBe(300)
      const angle = (Math.atan2(p.vy, p.vx) * 180) / Math.PI
      expect(Math.abs(angle + 90)).toBeLessThanOrEqual(35)
      expect(Math.hypot(p.vx, p.vy)).toBeGreaterThanOrEqual(8)
      expect(Math.hypot(p.vx, p.vy)).toBeLessThanOrEqual(16)
      expect(['#f00', '#0f0']).toContain(p.color)
    }
    expect(burst.filter((p) => p.rect)).toHaveLength(20)
  })
  test.each([
    [1000, 1],
    [2100, 1],
    [2550, 0.5],
    [3000, 0],
  ])('one frame at %d ms of 3000 moves, falls and shows opacity %d', (elapsed, opacity) => {
    const p = { x: 0, y: 0, vx: 10, vy: -10, rotation: 0, spin: 5, color: '#000', size: 4, rect: false, opacity: 1 }
    stepBurst([p], elapsed, 3000)
    expect([p.x, p.y, p.vx, p.vy, p.rotation]).toEqual([10, -10, 9.9, -9.85, 5])
    expect(p.opacity).toBeCloseTo(opacity)
  })
  test('fire shows the layer until the duration has passed, then completes', async () => {
    vi.useFakeTimers()
    const w = mount(ZConfetti, { props: { duration: 500 }, attachTo: document.body })
    await (w.vm as unknown as { fire: () => Promise<void> }).fire()
    expect(document.querySelector('[data-slot=confetti]')).not.toBeNull()
    vi.advanceTimersByTime(400)
    expect(w.emitted('complete')).toBeUndefined()
    vi.advanceTimersByTime(150)
    await nextTick()
    expect(w.emitted('complete')).toHaveLength(1)
    expect(document.querySelector('[data-slot=confetti]')).toBeNull()
    w.unmount()
    vi.useRealTimers()
  })
})

describe('magnetic button', () => {
  test('leans toward the pointer, springs back on leave, clicks unless disabled', async () => {
    const w = mount(ZMagneticButton, { props: { label: 'Buy', popupSrc: 'data:,x', magnetStrength: 0.5, tiltMax: 10 } })
    box(w.element, { left: 0, top: 0, width: 100, height: 40 })
    await w.trigger('pointermove', { clientX: 100, clientY: 30 })
    const button = () => (w.find('button').element as HTMLElement).style.transform
    expect(button()).toBe('translate(4px, 1.5px)')
    expect((w.find('[data-slot=magnetic-popup]').element as HTMLElement).style.transform).toContain('rotateX(-5deg) rotateY(10deg)')
    await w.trigger('pointerleave')
    expect(button()).toBe('translate(0px, 0px)')
    await w.find('button').trigger('click')
    await w.setProps({ disabled: true })
    await w.find('button').trigger('click')
    expect(w.emitted('click')).toHaveLength(1)
    expect(w.find('img').attributes('alt')).toBe('Buy')
  })
})
