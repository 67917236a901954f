// One page of the live-chart benchmark: the chart engine on a 1200 × 400 box,
// its clock and frames driven from here, each frame timed until its pixels
// are on the canvas. "points" draws 3,000 visible points with the pointer
// scrubbing (the line is drawn twice then); "empty" draws a frame with no data.
import { LiveChartEngine, type ChartPoint } from '@/kit'

const FRAME_MS = 1000 / 60
const WINDOW_SECS = 30

interface Run {
  frames: number[]
  visible: number
  ratio: number
  canvas: [number, number]
}

function points(nowSec: number, visible: number): ChartPoint[] {
  // Visible means from 2 s before the left edge to the right edge; the data
  // reaches past "now" so the count holds while the clock runs.
  const span = WINDOW_SECS + 2
  const step = span / visible
  const out: ChartPoint[] = []
  let v = 100
  let seed = 11
  for (let t = nowSec - span - 5; t <= nowSec + 20; t += step) {
    seed = (seed * 16807) % 2147483647
    v += (seed / 2147483647 - 0.5) * 0.2
    out.push({ time: t, value: v })
  }
  return out
}

function run(mode: 'points' | 'empty', frames: number): Run {
  const container = document.getElementById('chart')!
  container.replaceChildren()
  const canvas = document.createElement('canvas')
  Object.assign(canvas.style, { position: 'absolute', inset: '0', width: '100%', height: '100%' })
  container.appendChild(canvas)
  let clock = Date.now()
  let pending: (() => void) | null = null
  const data = mode === 'points' ? points(clock / 1000, 3000) : []
  const engine = new LiveChartEngine(canvas, container, { data, value: data.at(-1)?.value, window: WINDOW_SECS, degen: true }, {
    now: () => clock,
    requestFrame: (cb) => {
      pending = cb
      return 1
    },
    cancelFrame: () => {
      pending = null
    },
  })
  const ctx = canvas.getContext('2d')!
  const rect = container.getBoundingClientRect()
  container.dispatchEvent(new MouseEvent('mousemove', { clientX: rect.left + rect.width * 0.6, clientY: rect.top + rect.height / 2 }))
  const times: number[] = []
  const nowSec = clock / 1000
  const right = nowSec + WINDOW_SECS * 0.05
  const visible = data.filter((p) => p.time >= right - WINDOW_SECS - 2 && p.time <= right).length
  for (let i = 0; i < frames + 30; i++) {
    clock += FRAME_MS
    if (mode === 'points' && i % 4 === 0) engine.update({ value: data.at(-1)!.value + Math.sin(i / 9) * 0.3 })
    const t0 = performance.now()
    pending?.()
    // Reading a pixel makes the canvas finish drawing the frame.
    ctx.getImageData(0, 0, 1, 1)
    const t1 = performance.now()
    // The first frames reveal the line; time the settled chart.
    if (i >= 30) times.push(t1 - t0)
  }
  engine.destroy()
  return { frames: times, visible, ratio: window.devicePixelRatio, canvas: [canvas.width, canvas.height] }
}

;(window as unknown as { runBench: typeof run }).runBench = run
