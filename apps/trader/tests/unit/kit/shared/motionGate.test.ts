import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { everySecond, installMotionGate, MOTION_BEAT_MS, MOTION_IDLE_MS, useMotionBeat } from '@/kit'

const paused = () => document.documentElement.getAttribute('data-motion') === 'paused'
let visibility: DocumentVisibilityState = 'visible'
const setVisibility = (v: DocumentVisibilityState) => {
  visibility = v
  document.dispatchEvent(new Event('visibilitychange'))
}

describe('motion gate', () => {
  let stop: () => void = () => {}
  beforeEach(() => {
    vi.useFakeTimers()
    visibility = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    vi.spyOn(document, 'hasFocus').mockReturnValue(true)
  })
  afterEach(() => {
    stop()
    vi.restoreAllMocks()
    vi.useRealTimers()
  })

  test('a hidden page pauses at once and a shown one resumes', () => {
    stop = installMotionGate()
    expect(paused()).toBe(false)
    setVisibility('hidden')
    expect(paused()).toBe(true)
    setVisibility('visible')
    expect(paused()).toBe(false)
  })

  test('an unfocused window pauses only after a while; focus resumes it', () => {
    stop = installMotionGate()
    window.dispatchEvent(new Event('blur'))
    vi.advanceTimersByTime(MOTION_IDLE_MS - 1)
    expect(paused()).toBe(false)
    vi.advanceTimersByTime(1)
    expect(paused()).toBe(true)
    window.dispatchEvent(new Event('focus'))
    expect(paused()).toBe(false)
    // a short blur does not pause
    window.dispatchEvent(new Event('blur'))
    vi.advanceTimersByTime(MOTION_IDLE_MS / 2)
    window.dispatchEvent(new Event('focus'))
    vi.advanceTimersByTime(MOTION_IDLE_MS)
    expect(paused()).toBe(false)
  })

  test('a window without focus at start pauses after the delay; stopping clears the mark', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false)
    stop = installMotionGate()
    vi.advanceTimersByTime(MOTION_IDLE_MS)
    expect(paused()).toBe(true)
    stop()
    expect(paused()).toBe(false)
    setVisibility('hidden')
    expect(paused()).toBe(false)
  })
})

describe('motion beat', () => {
  // A blinking indicator: its class is all the page redraws.
  const Blinker = defineComponent({
    setup() {
      const el = ref<HTMLElement | null>(null)
      const on = useMotionBeat(el)
      return () => h('span', { ref: el, class: { on: on.value } })
    },
  })
  let reduce = false
  const reduceListeners = new Set<() => void>()
  const setReduce = (v: boolean) => {
    reduce = v
    reduceListeners.forEach((fn) => fn())
  }
  let observers: IntersectionObserverCallback[] = []
  const setOnScreen = (v: boolean) => observers.forEach((cb) => cb([{ isIntersecting: v } as IntersectionObserverEntry], {} as IntersectionObserver))
  let stop: () => void = () => {}
  let mounted: VueWrapper[] = []
  const blinker = () => {
    const w = mount(Blinker)
    mounted.push(w)
    return w
  }
  const isOn = (w: VueWrapper) => w.classes().includes('on')

  // The times (ms from start) at which the indicator's class changed.
  async function changes(w: VueWrapper, ms: number, step = 50) {
    const seen: number[] = []
    let last = isOn(w)
    for (let t = step; t <= ms; t += step) {
      await vi.advanceTimersByTimeAsync(step)
      if (isOn(w) !== last) seen.push(t)
      last = isOn(w)
    }
    return seen
  }

  beforeEach(() => {
    vi.useFakeTimers()
    visibility = 'visible'
    reduce = false
    observers = []
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    vi.spyOn(document, 'hasFocus').mockReturnValue(true)
    vi.stubGlobal('matchMedia', (q: string) => ({
      get matches() { return q.includes('reduced-motion') && reduce },
      addEventListener: (_: string, fn: () => void) => reduceListeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => reduceListeners.delete(fn),
    }))
    vi.stubGlobal('IntersectionObserver', class {
      constructor(cb: IntersectionObserverCallback) { observers.push(cb) }
      observe() {}
      unobserve() {}
      disconnect() {}
    })
    stop = installMotionGate()
  })
  afterEach(() => {
    mounted.forEach((w) => w.unmount())
    mounted = []
    stop()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
    vi.useRealTimers()
  })

  test('flips once a second, every indicator in the same frame, and leaves no timer behind', async () => {
    const a = blinker()
    const b = blinker()
    await nextTick()
    expect(await changes(a, 4000)).toEqual([1000, 2000, 3000, 4000])
    expect(isOn(a)).toBe(isOn(b))
    await vi.advanceTimersByTimeAsync(MOTION_BEAT_MS)
    expect(isOn(a)).toBe(isOn(b))
    // one clock for all of them
    expect(vi.getTimerCount()).toBe(1)
    a.unmount()
    expect(vi.getTimerCount()).toBe(1)
    b.unmount()
    mounted = []
    expect(vi.getTimerCount()).toBe(0)
  })

  test.each([
    ['the page is hidden', () => setVisibility('hidden'), () => setVisibility('visible')],
    ['the window is long unfocused', () => { window.dispatchEvent(new Event('blur')); vi.advanceTimersByTime(MOTION_IDLE_MS) }, () => window.dispatchEvent(new Event('focus'))],
    ['reduced motion is asked for', () => setReduce(true), () => setReduce(false)],
    ['the indicator is outside the window', () => setOnScreen(false), () => setOnScreen(true)],
  ])('rests while %s and resumes after', async (_, pause, resume) => {
    const w = blinker()
    await nextTick()
    await vi.advanceTimersByTimeAsync(MOTION_BEAT_MS)
    expect(isOn(w)).toBe(true)
    pause()
    await nextTick()
    expect(isOn(w)).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
    expect(await changes(w, 5000)).toEqual([])
    resume()
    await nextTick()
    expect(await changes(w, 2000)).toEqual([1000, 2000])
  })

  test('under reduced motion from the start it never blinks', async () => {
    reduce = true
    const w = blinker()
    await nextTick()
    expect(await changes(w, 3000)).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('everySecond', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  test('runs every once-a-second change on one timer, started late or early, until the last one stops', () => {
    const t0 = Date.now()
    const calls: string[] = []
    const stopA = everySecond(() => calls.push(`a${Date.now() - t0}`))
    vi.advanceTimersByTime(400)
    const stopB = everySecond(() => calls.push(`b${Date.now() - t0}`))
    expect(vi.getTimerCount()).toBe(1)
    vi.advanceTimersByTime(600)
    expect(calls).toEqual(['a1000', 'b1000'])
    stopA()
    stopA()
    vi.advanceTimersByTime(1000)
    expect(calls).toEqual(['a1000', 'b1000', 'b2000'])
    stopB()
    expect(vi.getTimerCount()).toBe(0)
  })
})
