// Draws the live chart on one canvas with its own frame loop. The clock, the
// random source and the frame source can be handed in, so a test or a bench
// drives frames itself.
import { BadgeElement } from './badge'
import {
  crosshairLine,
  dashedLine,
  drawArrows,
  drawEdgeFade,
  drawGrid,
  drawLoading,
  drawParts,
  drawReferenceLine,
  drawTimeAxis,
  loadingBreath,
  noShadow,
  partsWidth,
  TOOLTIP_FONT,
  waveY,
  withHalo,
  type Ctx,
  type GridState,
  type Plot,
  type TimeLabel,
} from './draw'
import { burstFor, drawParticles, newBookState, newParticleState, spawnParticles, stepOrderbook } from './effects'
import {
  approach,
  clamp,
  extent,
  FRAME_MS,
  interpolateAt,
  MAX_STEP_MS,
  momentumOf,
  momentumStrength,
  monotoneTangents,
  decimateMinMax,
  smoothstep,
  valueRange,
  WINDOW_TRANSITION_MS,
  windowAt,
  windowEase,
  type ValueRange,
} from './math'
import { buildPalette, FALLING, mixRgb, parseColor, rgba, RISING, type ChartPalette, type Rgb } from './palette'
import { defaultChartSettings, type ChartCandle, type ChartPoint, type HoverReport, type LiveChartSettings, type Momentum } from './types'

export interface LiveChartDeps {
  /** wall-clock milliseconds (data times are Unix seconds) */
  now?: () => number
  random?: () => number
  requestFrame?: (callback: () => void) => number
  cancelFrame?: (id: number) => void
  pixelRatio?: () => number
}

interface WindowTransition {
  from: number
  to: number
  start: number
  rangeFrom: ValueRange
  rangeTo: ValueRange
}

interface LiveCandleState extends ChartCandle {
  alpha: number
  bull: number
}

interface SeriesState {
  value: number | null
  palette: ChartPalette
}

/** What the animated state looks like now, for checks and diagnostics. */
export interface LiveChartSnapshot {
  displayValue: number | null
  range: ValueRange | null
  displayWindow: number
  reveal: number
  scrub: number
  shake: number
  momentum: Momentum
  particles: number
  orderbookLabels: number
  badgeBull: number
  badgeText: string | null
  liveCandle: LiveCandleState | null
  running: boolean
}

const LINE_HEADROOM_BADGE = 0.05
const HEADROOM = 0.015

export class LiveChartEngine {
  private readonly ctx: Ctx
  private s: LiveChartSettings
  private palette: ChartPalette
  private readonly badge: BadgeElement
  private readonly now: () => number
  private readonly random: () => number
  private readonly requestFrame: (cb: () => void) => number
  private readonly cancelFrame: (id: number) => void
  private readonly pixelRatio: () => number

  private width = 0
  private height = 0
  private observer: ResizeObserver | null = null
  private frameId = 0
  private running = false
  private destroyed = false
  private lastMs: number | null = null

  private hoverCb: ((r: HoverReport | null) => void) | null = null
  private valueCb: ((text: string) => void) | null = null
  private degenCb: ((direction: 'up' | 'down') => void) | null = null

  // animated state
  private displayValue: number | null = null
  private range: ValueRange | null = null
  private displayWindow: number
  private windowTarget: number
  private transition: WindowTransition | null = null
  private arrows = { up: 0, down: 0 }
  private grid: GridState = { step: 0, labels: new Map() }
  private timeLabels = new Map<number, TimeLabel>()
  private book = newBookState()
  private particles = newParticleState()
  private shake = 0
  private badgeBull = 1
  private badgeWidth: number | null = null
  private badgeY: number | null = null
  private scrub = 0
  private pointerX: number | null = null
  private lastHover: { time: number; value: number } | null = null
  private chartReveal = 0
  private lastData: ChartPoint[] | null = null
  private frozenNow = 0
  private liveCandle: LiveCandleState | null = null
  private seriesState = new Map<string, SeriesState>()
  private momentum: Momentum = 'flat'

  // scratch buffers for the visible points
  private xs = new Float64Array(256)
  private ys = new Float64Array(256)
  private ts = new Float64Array(256)
  private vs = new Float64Array(256)
  private tangents = new Float64Array(256)

  private readonly listeners: [EventTarget, string, EventListener, AddEventListenerOptions?][] = []

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly container: HTMLElement,
    settings: Partial<LiveChartSettings> = {},
    deps: LiveChartDeps = {},
  ) {
    const ctx = canvas.getContext('2d')
    if (!ctx) throw new Error('Canvas 2d context not available')
    this.ctx = ctx
    this.s = mergeSettings(defaultChartSettings(), settings)
    this.now = deps.now ?? (() => Date.now())
    this.random = deps.random ?? Math.random
    this.requestFrame = deps.requestFrame ?? ((cb) => requestAnimationFrame(() => cb()))
    this.cancelFrame = deps.cancelFrame ?? ((id) => cancelAnimationFrame(id))
    this.pixelRatio = deps.pixelRatio ?? (() => (typeof window !== 'undefined' ? window.devicePixelRatio : 1) || 1)
    this.palette = buildPalette(this.s.color, this.s.theme)
    this.rebuildSeriesPalettes()
    this.displayWindow = this.s.window
    this.windowTarget = this.s.window
    this.badge = new BadgeElement(container, this.palette.labelFont)

    this.measure()
    if (typeof ResizeObserver !== 'undefined') {
      this.observer = new ResizeObserver(() => this.measure())
      this.observer.observe(container)
    }
    this.listen(container, 'mousemove', (e) => this.onPointer((e as MouseEvent).clientX))
    this.listen(container, 'mouseleave', () => this.onLeave())
    this.listen(container, 'touchstart', (e) => this.onTouch(e as TouchEvent, false), { passive: true })
    this.listen(container, 'touchmove', (e) => this.onTouch(e as TouchEvent, true), { passive: false })
    this.listen(container, 'touchend', () => this.onLeave())
    this.listen(container, 'touchcancel', () => this.onLeave())
    const doc = container.ownerDocument
    this.listen(doc, 'visibilitychange', () => {
      if (doc.visibilityState !== 'hidden') this.start()
    })
    this.start()
  }

  update(changed: Partial<LiveChartSettings>) {
    const before = this.s
    this.s = mergeSettings(this.s, changed)
    if (this.s.color !== before.color || this.s.theme !== before.theme) {
      this.palette = buildPalette(this.s.color, this.s.theme)
      this.rebuildSeriesPalettes()
    } else if (this.s.series !== before.series) {
      this.rebuildSeriesPalettes()
    }
    if (!this.s.scrub) this.pointerX = null
  }

  setHoverCallback(cb: ((report: HoverReport | null) => void) | null) {
    this.hoverCb = cb
  }
  setValueCallback(cb: ((text: string) => void) | null) {
    this.valueCb = cb
  }
  setDegenCallback(cb: ((direction: 'up' | 'down') => void) | null) {
    this.degenCb = cb
  }

  destroy() {
    this.destroyed = true
    this.running = false
    if (this.frameId) this.cancelFrame(this.frameId)
    this.frameId = 0
    this.observer?.disconnect()
    for (const [target, type, fn, options] of this.listeners) target.removeEventListener(type, fn, options)
    this.listeners.length = 0
    this.badge.remove()
  }

  snapshot(): LiveChartSnapshot {
    return {
      displayValue: this.displayValue,
      range: this.range && { ...this.range },
      displayWindow: this.displayWindow,
      reveal: this.chartReveal,
      scrub: this.scrub,
      shake: this.shake,
      momentum: this.momentum,
      particles: this.particles.list.length,
      orderbookLabels: this.book.labels.length,
      badgeBull: this.badgeBull,
      badgeText: this.badge.root.style.display === 'none' ? null : this.badge.text,
      liveCandle: this.liveCandle && { ...this.liveCandle },
      running: this.running,
    }
  }

  // ---- loop -------------------------------------------------------------

  private start() {
    if (this.destroyed || this.running) return
    this.running = true
    this.frameId = this.requestFrame(() => this.frame())
  }

  private frame() {
    this.frameId = 0
    if (this.destroyed) return
    if (this.container.ownerDocument.visibilityState === 'hidden') {
      this.running = false
      return
    }
    const nowMs = this.now()
    const step = this.lastMs === null ? FRAME_MS : clamp(nowMs - this.lastMs, 0, MAX_STEP_MS)
    this.lastMs = nowMs
    this.render(nowMs, step)
    this.frameId = this.requestFrame(() => this.frame())
  }

  private measure() {
    const r = this.container.getBoundingClientRect()
    this.width = r.width
    this.height = r.height
  }

  private listen(target: EventTarget, type: string, fn: EventListener, options?: AddEventListenerOptions) {
    target.addEventListener(type, fn, options)
    this.listeners.push([target, type, fn, options])
  }

  private onPointer(clientX: number) {
    if (!this.s.scrub) return
    this.pointerX = clientX - this.container.getBoundingClientRect().left
  }
  private onTouch(e: TouchEvent, moving: boolean) {
    if (!this.s.scrub || e.touches.length !== 1) return
    if (moving && e.cancelable) e.preventDefault()
    this.onPointer(e.touches[0]!.clientX)
  }
  private onLeave() {
    if (this.pointerX === null) return
    this.pointerX = null
    this.hoverCb?.(null)
  }

  private rebuildSeriesPalettes() {
    const next = new Map<string, SeriesState>()
    for (const series of this.s.series ?? []) {
      const old = this.seriesState.get(series.id)
      next.set(series.id, { value: old?.value ?? null, palette: buildPalette(series.color, this.s.theme) })
    }
    this.seriesState = next
  }

  // ---- frame ------------------------------------------------------------

  private render(nowMs: number, step: number) {
    const { width, height } = this
    if (!(width > 0) || !(height > 0)) return
    const ratio = Math.min(3, Math.max(1, this.pixelRatio()))
    const pw = Math.round(width * ratio)
    const ph = Math.round(height * ratio)
    if (this.canvas.width !== pw || this.canvas.height !== ph) {
      this.canvas.width = pw
      this.canvas.height = ph
    }
    const ctx = this.ctx
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
    ctx.clearRect(0, 0, width, height)
    const p = this.s.padding
    const plot: Plot = {
      left: p.left,
      top: p.top,
      right: width - p.right,
      bottom: height - p.bottom,
      w: Math.max(1, width - p.left - p.right),
      h: Math.max(1, height - p.top - p.bottom),
    }
    if (this.s.mode === 'candle') {
      this.badge.hide()
      this.drawCandleMode(plot, nowMs, step)
    } else if (this.s.series?.length) {
      this.badge.hide()
      this.drawMultiSeriesMode(plot, nowMs, step)
    } else {
      this.drawLineMode(plot, nowMs, step)
    }
  }

  /** Moves the displayed window along its transition; returns the blend when one runs. */
  private stepWindow(nowMs: number, rangeForNew: (w: number) => ValueRange | null): number | null {
    if (this.windowTarget !== this.s.window) {
      const to = this.s.window
      const next = rangeForNew(to)
      const current = this.range ?? next
      this.transition = current && next
        ? { from: this.displayWindow, to, start: nowMs, rangeFrom: { ...current }, rangeTo: next }
        : { from: this.displayWindow, to, start: nowMs, rangeFrom: { min: 0, max: 1 }, rangeTo: { min: 0, max: 1 } }
      this.windowTarget = to
    }
    const t = this.transition
    if (!t) {
      this.displayWindow = this.s.window
      return null
    }
    const progress = (nowMs - t.start) / WINDOW_TRANSITION_MS
    if (progress >= 1) {
      this.displayWindow = t.to
      this.transition = null
      return null
    }
    const e = windowEase(progress)
    this.displayWindow = windowAt(t.from, t.to, e)
    return e
  }

  /** Index range [from, to) of the points from 2 s before the left edge up to the right edge. */
  private visibleSpan(points: readonly { time: number }[], left: number, right: number): [number, number] {
    const lower = (t: number, strict: boolean) => {
      let lo = 0
      let hi = points.length
      while (lo < hi) {
        const mid = (lo + hi) >> 1
        if (strict ? points[mid]!.time <= t : points[mid]!.time < t) lo = mid + 1
        else hi = mid
      }
      return lo
    }
    return [lower(left - 2, false), lower(right, true)]
  }

  private ensureCapacity(n: number) {
    if (this.xs.length >= n) return
    const size = Math.max(n, this.xs.length * 2)
    this.xs = new Float64Array(size)
    this.ys = new Float64Array(size)
    this.ts = new Float64Array(size)
    this.vs = new Float64Array(size)
    this.tangents = new Float64Array(size)
  }

  private valueSpeed(target: number, shown: number, rangeHeight: number) {
    return this.s.lerpSpeed + 0.2 * (1 - Math.min(Math.abs(target - shown) / (rangeHeight || 0.001), 1))
  }

  private stepScrub(over: boolean) {
    const target = over ? 1 : 0
    this.scrub += (target - this.scrub) * 0.12
    if (this.scrub < 0.01 && target === 0) this.scrub = 0
    if (this.scrub > 0.99 && target === 1) this.scrub = 1
  }

  private stepShake(ctx: Ctx, step: number) {
    if (this.shake > 0.2) {
      ctx.translate((this.random() * 2 - 1) * this.shake, (this.random() * 2 - 1) * this.shake)
      this.shake *= Math.pow(0.002, step / 1000)
      if (this.shake <= 0.2) this.shake = 0
    } else this.shake = 0
  }

  // ---- line mode --------------------------------------------------------

  private drawLineMode(plot: Plot, nowMs: number, step: number) {
    const ctx = this.ctx
    const s = this.s
    const pal = this.palette
    const data = s.data ?? []
    const hasData = data.length >= 2
    const nowSec = nowMs / 1000
    if (hasData) {
      this.lastData = data
      this.frozenNow = nowSec
    }
    const target = hasData ? 1 : 0
    this.chartReveal = approach(this.chartReveal, target, target > this.chartReveal ? 0.09 : 0.14, step)
    if (Math.abs(this.chartReveal - target) < 0.005) this.chartReveal = target
    if (!hasData && this.chartReveal < 0.01) {
      this.range = null
      this.lastData = null
      this.displayValue = null
    }
    const reveal = this.chartReveal
    const stale = !hasData
    const points = hasData ? data : this.lastData
    const tNow = stale ? this.frozenNow : nowSec

    if (!points || points.length < 2) {
      drawLoading(ctx, plot, pal.line, nowMs)
      drawEdgeFade(ctx, plot, this.height)
      this.badge.hide()
      return
    }

    const lastPoint = points[points.length - 1]!
    const wanted = stale ? (this.displayValue ?? lastPoint.value) : (s.value ?? lastPoint.value)
    const rh0 = this.range ? this.range.max - this.range.min : 0
    if (this.displayValue === null) this.displayValue = wanted
    else if (!stale) {
      this.displayValue = approach(this.displayValue, wanted, this.valueSpeed(wanted, this.displayValue, rh0), step)
      if (Math.abs(wanted - this.displayValue) < 0.001 * (rh0 || 0.001)) this.displayValue = wanted
    }
    const dv = this.displayValue

    const headroom = s.badge ? LINE_HEADROOM_BADGE : HEADROOM
    const rangeOf = (from: number, to: number) => {
      const ext = extent(points.map((q) => q.value), from, to, dv, s.referenceLine?.value)
      return ext ? valueRange(ext.min, ext.max, s.exaggerate) : null
    }
    const blend = this.stepWindow(nowMs, (w) => {
      const right = tNow + w * headroom
      const [a, b] = this.visibleSpan(points, right - w, right)
      return rangeOf(a, b)
    })
    const win = this.displayWindow
    const right = tNow + win * headroom
    const left = right - win
    const [i0, i1] = this.visibleSpan(points, left, right)
    const count = i1 - i0
    if (count < 2) {
      this.badge.hide()
      return
    }

    // values of the visible points, for the range and the momentum
    this.ensureCapacity(count + 1)
    const { xs, ys, ts, vs } = this
    let lo = dv
    let hi = dv
    for (let k = 0; k < count; k++) {
      const q = points[i0 + k]!
      ts[k] = q.time
      vs[k] = q.value
      if (q.value < lo) lo = q.value
      if (q.value > hi) hi = q.value
    }
    const ref = s.referenceLine?.value
    if (ref !== undefined && Number.isFinite(ref)) {
      lo = Math.min(lo, ref)
      hi = Math.max(hi, ref)
    }
    const goal = valueRange(lo, hi, s.exaggerate)
    if (!this.range) this.range = { ...goal }
    else if (blend !== null && this.transition) {
      const { rangeFrom: a, rangeTo: b } = this.transition
      this.range = { min: a.min + (b.min - a.min) * blend, max: a.max + (b.max - a.max) * blend }
    } else {
      const rh = this.range.max - this.range.min
      const speed = this.valueSpeed(wanted, dv, rh)
      const snap = (0.5 * rh) / plot.h
      for (const end of ['min', 'max'] as const) {
        this.range[end] = approach(this.range[end], goal[end], speed, step)
        if (Math.abs(this.range[end] - goal[end]) < snap) this.range[end] = goal[end]
      }
    }
    const { min, max } = this.range
    const rh = max - min || 0.001
    const xOf = (t: number) => plot.left + ((t - left) / win) * plot.w
    const yOf = (v: number) => clamp(plot.top + (1 - (v - min) / rh) * plot.h, plot.top, plot.bottom)

    // momentum over the last visible points
    const recent: number[] = []
    for (let k = Math.max(0, count - 20); k < count; k++) recent.push(vs[k]!)
    this.momentum = s.momentum === true ? momentumOf(recent) : s.momentum === false ? 'flat' : s.momentum
    const strength = momentumStrength(recent, rh)

    // the line: visible points, the last at the displayed value, then "now"
    vs[count - 1] = dv
    for (let k = 0; k < count; k++) {
      xs[k] = xOf(ts[k]!)
      ys[k] = yOf(vs[k]!)
    }
    xs[count] = xOf(tNow)
    ys[count] = yOf(dv)
    ts[count] = tNow
    vs[count] = dv
    const n = count + 1
    const midY = plot.top + plot.h / 2
    if (reveal < 1) {
      for (let k = 0; k < n; k++) {
        const t = clamp((xs[k]! - plot.left) / plot.w, 0, 1)
        const w = clamp((reveal - 0.4 * Math.abs(2 * t - 1)) / 0.6, 0, 1)
        const wy = waveY(plot, t, nowMs)
        ys[k] = wy + (ys[k]! - wy) * w
      }
      xs[n - 1] = plot.right + (xs[n - 1]! - plot.right) * reveal
    }
    const liveX = xs[n - 1]!
    const liveY = clamp(ys[n - 1]!, 10, this.height - 10)

    // pointer
    const over = s.scrub && this.pointerX !== null && this.pointerX >= plot.left && this.pointerX <= plot.right
    if (over) {
      const px = Math.min(this.pointerX!, liveX)
      const time = left + ((px - plot.left) / plot.w) * win
      const value = interpolateAt(ts, vs, n, time)
      this.lastHover = { time, value }
      this.hoverCb?.({ time, value, x: px, y: yOf(value) })
    }
    this.stepScrub(over)
    const hoverX = this.lastHover ? clamp(xOf(this.lastHover.time), plot.left, liveX) : liveX

    ctx.save()
    this.stepShake(ctx, step)
    const gridFade = smoothstep(0.15, 0.7, reveal)
    if (s.referenceLine) drawReferenceLine(ctx, plot, yOf(s.referenceLine.value), s.referenceLine.label, pal, reveal)
    if (s.grid) drawGrid(ctx, plot, min, max, this.grid, pal, s.formatValue, gridFade, step)
    if (s.orderbook) stepOrderbook(ctx, plot, s.orderbook, this.book, strength, step, this.random, pal.bgRgb)
    this.drawSeriesLine(plot, n, pal, reveal, s.fill, this.scrub > 0.05 ? hoverX : null, nowMs)
    dashedLine(ctx, plot, midY + (yOf(dv) - midY) * reveal, pal.dashLine, (this.scrub > 0 ? 1 - 0.2 * this.scrub : 1) * reveal)
    drawTimeAxis(ctx, plot, left, right, win, s.window, this.timeLabels, pal, s.formatTime, gridFade, step)
    const fadeOff = clamp((liveX - hoverX - 5) / (Math.min(80, 0.3 * plot.w) - 5), 0, 1)
    if (reveal >= 0.3) this.drawDot(liveX, liveY, 0.7 * this.scrub * fadeOff, reveal, nowMs)
    if (s.momentum !== false) {
      this.stepArrows(step)
      drawArrows(ctx, liveX + 19, liveY, this.arrows.up, this.arrows.down, pal.gridLabel, nowMs, clamp((reveal - 0.6) / 0.4, 0, 1))
    }
    if (s.degen && reveal >= 0.9) {
      const settings = typeof s.degen === 'object' ? s.degen : {}
      const burst = burstFor(this.particles, this.momentum, strength, !!settings.downMomentum, step)
      if (burst) {
        spawnParticles(this.particles, burst, liveX, liveY, strength, settings.scale ?? 1, this.random)
        this.shake = (3 + 4 * strength) * burst.size
        this.degenCb?.(burst.direction)
      }
      drawParticles(ctx, this.particles, pal.line, step)
    }
    drawEdgeFade(ctx, plot, this.height)
    if (this.scrub > 0.01 && this.lastHover) this.drawCrosshair(plot, hoverX, yOf(this.lastHover.value), this.lastHover, liveX)
    ctx.restore()

    this.updateBadge(plot, liveY, reveal, step)
    this.valueCb?.(s.formatValue(s.valueMomentumColor ? Math.abs(dv) : dv))
  }

  /** Fill and stroke of the line in xs/ys; split at the pointer while scrubbing. */
  private drawSeriesLine(plot: Plot, count: number, pal: ChartPalette, reveal: number, fill: boolean, splitX: number | null, nowMs: number) {
    const ctx = this.ctx
    const { xs, ys, tangents } = this
    // More points than pixels: a curve cannot be told from straight segments
    // there, so the line keeps each pixel's extremes and joins them straight.
    const dense = count > plot.w / 2
    const n = dense ? decimateMinMax(xs, ys, count, 1) : count
    // two points make a straight segment
    const m = !dense && n > 2 ? monotoneTangents(xs, ys, n, tangents) : null
    // Traces the segments that reach into [x0, x1]; each part of a split
    // line draws only its own share.
    const trace = (x0: number, x1: number) => {
      let a = 0
      while (a < n - 2 && xs[a + 1]! < x0) a++
      let b = n - 1
      while (b > a + 1 && xs[b - 1]! > x1) b--
      ctx.moveTo(xs[a]!, ys[a]!)
      for (let i = a; i < b; i++) {
        if (!m) {
          ctx.lineTo(xs[i + 1]!, ys[i + 1]!)
          continue
        }
        const h = (xs[i + 1]! - xs[i]!) / 3
        ctx.bezierCurveTo(xs[i]! + h, ys[i]! + m[i]! * h, xs[i + 1]! - h, ys[i + 1]! - m[i + 1]! * h, xs[i + 1]!, ys[i + 1]!)
      }
      return [a, b]
    }
    const colour = reveal < 1 ? rgba(mixRgb(pal.gridLabelRgb, pal.lineRgb, Math.min(1, reveal * 3)), 1) : pal.line
    const lineAlpha = reveal < 1 ? loadingBreath(nowMs) + (1 - loadingBreath(nowMs)) * reveal : 1
    const parts: [number, number, number][] = splitX === null
      ? [[plot.left - 1, plot.right + 1, 1]]
      : [[plot.left - 1, splitX, 1], [splitX, plot.right + 1, 1 - 0.6 * this.scrub]]
    for (const [x0, x1, alpha] of parts) {
      if (x1 <= x0) continue
      ctx.save()
      ctx.beginPath()
      ctx.rect(x0, plot.top - 1, x1 - x0, plot.h + 2)
      ctx.clip()
      if (fill) {
        const g = ctx.createLinearGradient(0, plot.top, 0, plot.bottom)
        g.addColorStop(0, pal.fillTop)
        g.addColorStop(1, pal.fillBottom)
        ctx.globalAlpha = alpha * reveal
        ctx.fillStyle = g
        ctx.beginPath()
        const [a, b] = trace(x0, x1)
        ctx.lineTo(xs[b]!, plot.bottom)
        ctx.lineTo(xs[a]!, plot.bottom)
        ctx.closePath()
        ctx.fill()
      }
      ctx.globalAlpha = alpha * lineAlpha
      ctx.strokeStyle = colour
      ctx.lineWidth = pal.lineWidth
      ctx.lineJoin = 'round'
      ctx.lineCap = 'round'
      ctx.beginPath()
      trace(x0 - 2, x1 + 2)
      ctx.stroke()
      ctx.restore()
    }
  }

  private drawDot(x: number, y: number, u: number, reveal: number, nowMs: number) {
    const ctx = this.ctx
    const pal = this.palette
    ctx.save()
    ctx.globalAlpha = clamp((reveal - 0.3) / 0.3, 0, 1)
    if (this.s.pulse && reveal > 0.6 && u < 0.3) {
      const phase = nowMs % 1500
      if (phase < 900) {
        const prog = phase / 900
        ctx.save()
        ctx.globalAlpha *= 0.35 * (1 - prog) * (1 - 3 * u)
        ctx.strokeStyle = pal.line
        ctx.lineWidth = 1.5
        ctx.beginPath()
        ctx.arc(x, y, 9 + 12 * prog, 0, Math.PI * 2)
        ctx.stroke()
        ctx.restore()
      }
    }
    ctx.shadowColor = pal.badgeOuterShadow
    ctx.shadowBlur = 6 * (1 - u)
    ctx.shadowOffsetY = 1
    ctx.fillStyle = pal.badgeOuterBg
    ctx.beginPath()
    ctx.arc(x, y, 6.5, 0, Math.PI * 2)
    ctx.fill()
    noShadow(ctx)
    ctx.fillStyle = rgba(mixRgb(pal.lineRgb, parseColor(pal.badgeOuterBg), u), 1)
    ctx.beginPath()
    ctx.arc(x, y, 3.5, 0, Math.PI * 2)
    ctx.fill()
    ctx.restore()
  }

  private stepArrows(step: number) {
    const dir = this.momentum
    const a = this.arrows
    for (const [key, other] of [['up', 'down'], ['down', 'up']] as const) {
      const target = dir === key ? 1 : 0
      if (target > a[key] && a[other] >= 0.02) continue
      a[key] = approach(a[key], target, target > a[key] ? 0.08 : 0.04, step)
    }
  }

  private drawCrosshair(plot: Plot, x: number, y: number, hover: { time: number; value: number }, liveX: number) {
    const ctx = this.ctx
    const pal = this.palette
    const fade = this.scrub
    ctx.save()
    crosshairLine(ctx, plot, x, pal.crosshairLine, 0.5 * fade)
    ctx.globalAlpha = 1
    ctx.fillStyle = pal.line
    ctx.beginPath()
    ctx.arc(x, y, 4 * Math.min(3 * fade, 1), 0, Math.PI * 2)
    ctx.fill()
    if (fade >= 0.1 && this.width >= 300) {
      ctx.font = TOOLTIP_FONT
      ctx.textAlign = 'left'
      ctx.textBaseline = 'alphabetic'
      const parts = [
        { text: this.s.formatValue(hover.value), color: pal.tooltipText, alpha: 0.9 * fade },
        { text: `  ·  ${this.s.formatTime(hover.time)}`, color: pal.gridLabel, alpha: 0.65 * fade },
      ]
      const w = partsWidth(ctx, parts)
      const tx = Math.max(plot.left + 4, Math.min(x - w / 2, liveX + 7 - w))
      withHalo(ctx, pal.bgRgb, 0.8, 6)
      drawParts(ctx, parts, tx, plot.top + this.s.tooltipY + 10)
    }
    ctx.restore()
  }

  private updateBadge(plot: Plot, liveY: number, reveal: number, step: number) {
    const s = this.s
    if (!s.badge || reveal <= 0.25 || this.displayValue === null) {
      this.badge.hide()
      return
    }
    const pal = this.palette
    const text = s.formatValue(this.displayValue)
    this.ctx.font = pal.labelFont
    const width = this.ctx.measureText(text.replace(/[0-9]/g, '8')).width
    this.badgeWidth = this.badgeWidth === null ? width : approach(this.badgeWidth, width, 0.15, step)
    if (Math.abs(this.badgeWidth - width) < 0.3) this.badgeWidth = width
    const mid = plot.top + plot.h / 2
    const targetY = mid + (clamp(liveY, plot.top, plot.bottom) - mid) * Math.min(1, reveal)
    this.badgeY = this.badgeY === null ? targetY : approach(this.badgeY, targetY, 0.35, step)
    let fillColour = pal.line
    if (s.momentum !== false) {
      const goal = this.momentum === 'up' ? 1 : this.momentum === 'down' ? 0 : this.badgeBull
      this.badgeBull = approach(this.badgeBull, goal, 0.12, step)
      fillColour = rgba(mixRgb(FALLING, RISING, this.badgeBull), 1)
    }
    const minimal = s.badgeVariant === 'minimal'
    this.badge.show({
      text,
      textX: plot.right + 8,
      y: this.badgeY,
      width: this.badgeWidth,
      tail: s.badgeTail,
      fill: minimal ? pal.badgeOuterBg : fillColour,
      textColor: minimal ? pal.tooltipText : '#ffffff',
      shadow: minimal ? pal.badgeOuterShadow : null,
      opacity: clamp((reveal - 0.25) / 0.25, 0, 1),
    })
  }

  // ---- candle mode ------------------------------------------------------

  private drawCandleMode(plot: Plot, nowMs: number, step: number) {
    const ctx = this.ctx
    const s = this.s
    const pal = this.palette
    const nowSec = nowMs / 1000
    const candles = s.candles ?? []
    const width = s.candleWidth > 0 ? s.candleWidth : 60

    const live = s.liveCandle
    if (!live) this.liveCandle = null
    else if (!this.liveCandle || this.liveCandle.time !== live.time) {
      this.liveCandle = { time: live.time, open: live.open, high: live.open, low: live.open, close: live.open, alpha: 0, bull: 0.5 }
    } else {
      const lc = this.liveCandle
      for (const k of ['open', 'high', 'low', 'close'] as const) lc[k] = approach(lc[k], live[k], 0.25, step)
      lc.alpha = approach(lc.alpha, 1, 0.2, step)
      if (lc.alpha > 0.99) lc.alpha = 1
      lc.bull = approach(lc.bull, live.close >= live.open ? 1 : 0, 0.12, step)
    }

    const candleRange = (list: ChartCandle[]) => {
      const ext = extent(list.map((c) => c.low), 0, list.length, ...list.map((c) => c.high))
      return ext ? valueRange(ext.min, ext.max) : null
    }
    const shownIn = (l: number, r: number) => {
      const list = candles.filter((c) => c.time + width >= l && c.time <= r)
      if (this.liveCandle) list.push(this.liveCandle)
      return list
    }
    this.stepWindow(nowMs, (w) => {
      const r = nowSec + w * HEADROOM
      return candleRange(shownIn(r - w, r))
    })
    const win = this.displayWindow
    const right = nowSec + win * HEADROOM
    const left = right - win
    const shown = shownIn(left, right)
    if (shown.length < 2) {
      drawLoading(ctx, plot, pal.line, nowMs)
      drawEdgeFade(ctx, plot, this.height)
      return
    }
    const goal = candleRange(shown)!
    if (!this.range) this.range = { ...goal }
    else {
      this.range.min = approach(this.range.min, goal.min, 0.15, step)
      this.range.max = approach(this.range.max, goal.max, 0.15, step)
    }
    const { min, max } = this.range
    const rh = max - min || 0.001
    const xOf = (t: number) => plot.left + ((t - left) / win) * plot.w
    const yOf = (v: number) => plot.top + (1 - (v - min) / rh) * plot.h

    if (s.grid) drawGrid(ctx, plot, min, max, this.grid, pal, s.formatValue, 1, step)
    ctx.save()
    ctx.beginPath()
    ctx.rect(plot.left, plot.top, plot.w, plot.h)
    ctx.clip()
    const pxWidth = (width / win) * plot.w
    const body = Math.max(1, 0.7 * pxWidth)
    const wick = clamp(0.15 * body, 0.8, 2)
    const drawCandle = (c: ChartCandle, colour: string) => {
      const cx = xOf(c.time + width / 2)
      const top = yOf(Math.max(c.open, c.close))
      const bottom = yOf(Math.min(c.open, c.close))
      const high = yOf(c.high)
      const low = yOf(c.low)
      ctx.fillStyle = colour
      if (low - high > 0.5) ctx.fillRect(cx - wick / 2, high, wick, low - high)
      const h = Math.max(1, bottom - top)
      ctx.beginPath()
      if (body > 6 && h >= 3) ctx.roundRect(cx - body / 2, top, body, h, 1.5)
      else ctx.rect(cx - body / 2, top, body, h)
      ctx.fill()
    }
    for (const c of shown) {
      if (c === this.liveCandle) continue
      drawCandle(c, c.close >= c.open ? '#22c55e' : '#ef4444')
    }
    const lc = this.liveCandle
    let liveColour: Rgb | null = null
    if (lc) {
      liveColour = mixRgb(FALLING, RISING, lc.bull)
      const colour = rgba(liveColour, 1)
      ctx.globalAlpha = lc.alpha
      drawCandle(lc, colour)
      ctx.globalAlpha = lc.alpha * (0.12 + 0.08 * Math.sin(0.004 * nowMs))
      ctx.shadowColor = colour
      ctx.shadowBlur = 8
      drawCandle(lc, colour)
      noShadow(ctx)
      ctx.globalAlpha = 1
    }
    ctx.restore()
    if (lc && liveColour) dashedLine(ctx, plot, yOf(lc.close), rgba(liveColour, 1), 0.4)
    drawTimeAxis(ctx, plot, left, right, win, s.window, this.timeLabels, pal, s.formatTime, 1, step)
    drawEdgeFade(ctx, plot, this.height)

    const overChart = s.scrub && this.pointerX !== null
    this.stepScrub(overChart)
    const px = this.pointerX
    if (overChart && px !== null && px >= plot.left && px <= plot.right && this.scrub > 0.01) {
      const time = left + ((px - plot.left) / plot.w) * win
      const hit = shown.find((c) => time >= c.time && time < c.time + width)
      if (hit) this.drawCandleScrub(plot, px, hit, hit === lc && liveColour ? rgba(liveColour, 1) : hit.close >= hit.open ? '#22c55e' : '#ef4444')
    }
  }

  private drawCandleScrub(plot: Plot, x: number, c: ChartCandle, colour: string) {
    const ctx = this.ctx
    const pal = this.palette
    const fade = this.scrub
    ctx.save()
    crosshairLine(ctx, plot, x, pal.crosshairLine, 0.5 * fade)
    if (this.width >= 200) {
      const f = this.s.formatValue
      const label = (text: string) => ({ text, color: pal.gridLabel, alpha: fade })
      const price = (v: number) => ({ text: f(v), color: colour, alpha: fade })
      const parts = this.width >= 400
        ? [label('O '), price(c.open), label('   H '), price(c.high), label('   L '), price(c.low), label('   C '), price(c.close)]
        : [label('C '), price(c.close)]
      parts.push(label(`  ·  ${this.s.formatTime(c.time)}`))
      ctx.font = TOOLTIP_FONT
      ctx.textAlign = 'left'
      ctx.textBaseline = 'alphabetic'
      const w = partsWidth(ctx, parts)
      const tx = clamp(x - w / 2, plot.left, Math.max(plot.left, plot.right - w))
      withHalo(ctx, pal.bgRgb, 0.8, 6)
      drawParts(ctx, parts, tx, plot.top + 24)
    }
    ctx.restore()
  }

  // ---- multi-series mode ------------------------------------------------

  private drawMultiSeriesMode(plot: Plot, nowMs: number, step: number) {
    const ctx = this.ctx
    const s = this.s
    const nowSec = nowMs / 1000
    const all = s.series ?? []
    const spanOf = (data: ChartPoint[], l: number, r: number) => this.visibleSpan(data, l, r)
    const unionRange = (l: number, r: number) => {
      let lo = Infinity
      let hi = -Infinity
      for (const series of all) {
        const [a, b] = spanOf(series.data, l, r)
        if (b - a < 2) continue
        const st = this.seriesState.get(series.id)
        const ext = extent(series.data.map((q) => q.value), a, b, st?.value ?? series.value)
        if (!ext) continue
        lo = Math.min(lo, ext.min)
        hi = Math.max(hi, ext.max)
      }
      if (!(lo <= hi)) return null
      if (s.referenceLine) {
        lo = Math.min(lo, s.referenceLine.value)
        hi = Math.max(hi, s.referenceLine.value)
      }
      return valueRange(lo, hi, s.exaggerate)
    }
    this.stepWindow(nowMs, (w) => {
      const r = nowSec + w * HEADROOM
      return unionRange(r - w, r)
    })
    const win = this.displayWindow
    const right = nowSec + win * HEADROOM
    const left = right - win

    const rh0 = this.range ? this.range.max - this.range.min : 0
    const taking: { series: (typeof all)[number]; state: SeriesState; span: [number, number] }[] = []
    for (const series of all) {
      const state = this.seriesState.get(series.id)
      if (!state) continue
      const span = spanOf(series.data, left, right)
      if (span[1] - span[0] < 2) continue
      const target = Number.isFinite(series.value) ? series.value : series.data[series.data.length - 1]!.value
      if (state.value === null) state.value = target
      else {
        state.value = approach(state.value, target, this.valueSpeed(target, state.value, rh0), step)
        if (Math.abs(target - state.value) < 0.001 * (rh0 || 0.001)) state.value = target
      }
      taking.push({ series, state, span })
    }
    if (!taking.length) {
      drawLoading(ctx, plot, this.palette.line, nowMs)
      drawEdgeFade(ctx, plot, this.height)
      return
    }
    const goal = unionRange(left, right)!
    if (!this.range) this.range = { ...goal }
    else {
      this.range.min = approach(this.range.min, goal.min, s.lerpSpeed + 0.1, step)
      this.range.max = approach(this.range.max, goal.max, s.lerpSpeed + 0.1, step)
    }
    const { min, max } = this.range
    const rh = max - min || 0.001
    const xOf = (t: number) => plot.left + ((t - left) / win) * plot.w
    const yOf = (v: number) => clamp(plot.top + (1 - (v - min) / rh) * plot.h, plot.top, plot.bottom)

    if (s.referenceLine) drawReferenceLine(ctx, plot, yOf(s.referenceLine.value), s.referenceLine.label, this.palette, 1)
    if (s.grid) drawGrid(ctx, plot, min, max, this.grid, this.palette, s.formatValue, 1, step)
    const ends: { x: number; y: number; series: (typeof all)[number]; state: SeriesState; times: Float64Array; values: Float64Array; n: number }[] = []
    for (const { series, state, span } of taking) {
      const count = span[1] - span[0]
      this.ensureCapacity(count + 1)
      const { xs, ys } = this
      const times = new Float64Array(count + 1)
      const values = new Float64Array(count + 1)
      for (let k = 0; k < count; k++) {
        const q = series.data[span[0] + k]!
        times[k] = q.time
        values[k] = q.value
      }
      values[count - 1] = state.value!
      times[count] = nowSec
      values[count] = state.value!
      for (let k = 0; k <= count; k++) {
        xs[k] = xOf(times[k]!)
        ys[k] = yOf(values[k]!)
      }
      // drawing thins xs/ys in place; the end is read first
      ends.push({ x: xs[count]!, y: ys[count]!, series, state, times, values, n: count + 1 })
      this.drawSeriesLine(plot, count + 1, state.palette, 1, false, null, nowMs)
      dashedLine(ctx, plot, yOf(state.value!), state.palette.dashLine, 1)
    }
    drawTimeAxis(ctx, plot, left, right, win, s.window, this.timeLabels, this.palette, s.formatTime, 1, step)
    ctx.save()
    ctx.font = '600 10px system-ui, sans-serif'
    ctx.textAlign = 'left'
    ctx.textBaseline = 'middle'
    for (const e of ends) {
      ctx.fillStyle = e.series.color
      ctx.beginPath()
      ctx.arc(e.x, e.y, 3, 0, Math.PI * 2)
      ctx.fill()
      if (e.series.label) ctx.fillText(e.series.label, e.x + 6, e.y)
    }
    ctx.restore()
    drawEdgeFade(ctx, plot, this.height)

    const px = this.pointerX
    if (s.scrub && px !== null && px >= plot.left && px <= plot.right) {
      const time = left + ((px - plot.left) / plot.w) * win
      ctx.save()
      crosshairLine(ctx, plot, px, this.palette.crosshairLine, 0.5)
      ctx.globalAlpha = 1
      const parts: { text: string; color: string; alpha: number }[] = [{ text: s.formatTime(time), color: this.palette.gridLabel, alpha: 1 }]
      let first: number | null = null
      for (const e of ends) {
        if (time < e.times[0]!) continue
        const v = interpolateAt(e.times, e.values, e.n, time)
        if (first === null) first = v
        ctx.fillStyle = e.series.color
        ctx.beginPath()
        ctx.arc(px, yOf(v), 4, 0, Math.PI * 2)
        ctx.fill()
        parts.push({ text: '  ·  ', color: this.palette.gridLabel, alpha: 1 })
        if (e.series.label) parts.push({ text: `${e.series.label} `, color: this.palette.gridLabel, alpha: 1 })
        parts.push({ text: s.formatValue(v), color: e.series.color, alpha: 1 })
      }
      if (this.width >= 300) {
        ctx.font = TOOLTIP_FONT
        ctx.textAlign = 'left'
        ctx.textBaseline = 'alphabetic'
        const w = partsWidth(ctx, parts)
        withHalo(ctx, this.palette.bgRgb, 0.8, 6)
        drawParts(ctx, parts, clamp(px - w / 2, plot.left, Math.max(plot.left, plot.right - w)), plot.top + s.tooltipY + 10)
      }
      ctx.restore()
      this.hoverCb?.(first === null ? null : { time, value: first, x: px, y: yOf(first) })
    }
  }
}

/** Settings over the current ones; an unset optional field clears, an unset required one keeps its default. */
function mergeSettings(base: LiveChartSettings, changed: Partial<LiveChartSettings>): LiveChartSettings {
  const merged = { ...base, ...changed } as Record<string, unknown>
  const defaults = defaultChartSettings() as unknown as Record<string, unknown>
  for (const [k, v] of Object.entries(defaults)) if (merged[k] === undefined) merged[k] = v
  return merged as unknown as LiveChartSettings
}
