import { LiveChartEngine, type LiveChartDeps, type LiveChartSettings } from '@/kit'

// A 2D context that takes every call; text is 7 px a character ("1" 4 px) so
// width-sensitive code shows its effect.
export function fakeContext() {
  const state: Record<string | symbol, unknown> = {}
  const calls: string[] = []
  const ctx = new Proxy(state, {
    get(target, prop) {
      if (prop === 'measureText') return (t: string) => ({ width: [...t].reduce((w, c) => w + (c === '1' ? 4 : 7), 0) })
      if (prop === 'createLinearGradient') return () => ({ addColorStop() {} })
      if (prop in target) return target[prop]
      return (..._args: unknown[]) => {
        calls.push(String(prop))
      }
    },
    set(target, prop, value) {
      target[prop] = value
      return true
    },
  })
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls }
}

/** An engine on a 600 × 300 container whose frames and clock the test drives. */
export function drivenEngine(settings: Partial<LiveChartSettings>, start = 1_700_000_000_000) {
  const { ctx, calls } = fakeContext()
  const canvas = document.createElement('canvas')
  canvas.getContext = (() => ctx) as never
  const container = document.createElement('div')
  document.body.appendChild(container)
  container.getBoundingClientRect = () => ({ left: 0, top: 0, width: 600, height: 300, right: 600, bottom: 300, x: 0, y: 0 }) as DOMRect
  let clock = start
  let seed = 7
  const queue: (() => void)[] = []
  const deps: LiveChartDeps = {
    now: () => clock,
    random: () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646,
    requestFrame: (cb) => queue.push(cb),
    cancelFrame: () => {
      queue.length = 0
    },
    pixelRatio: () => 2,
  }
  const engine = new LiveChartEngine(canvas, container, settings, deps)
  return {
    engine,
    canvas,
    container,
    calls,
    queue,
    get now() {
      return clock
    },
    /** Advances the clock by ms and runs the pending frame. */
    frame(ms: number) {
      clock += ms
      queue.shift()?.()
    },
    frames(count: number, ms: number) {
      for (let i = 0; i < count; i++) this.frame(ms)
    },
    advance(ms: number) {
      clock += ms
    },
  }
}

/** Points one a second over the last `secs` seconds ending at `end` (ms). */
export function series(end: number, secs: number, value: (i: number) => number) {
  return Array.from({ length: secs + 1 }, (_, i) => ({ time: end / 1000 - secs + i, value: value(i) }))
}
