// The chart's moving decorations: order-book size labels and particle bursts.
import type { ChartOrderBook, Momentum } from './types'
import type { Plot } from './draw'
import { withHalo, noShadow } from './draw'
import { FRAME_MS, clamp } from './math'
import { FALLING, MONO_FONT, RISING, rgba, type Rgb } from './palette'

export interface BookLabel {
  y: number
  text: string
  color: Rgb
  life: number
  intensity: number
}

export interface BookState {
  labels: BookLabel[]
  timer: number
  speed: number
  prevBids: number | null
  prevAsks: number | null
  churn: number
}

export const newBookState = (): BookState => ({ labels: [], timer: 0, speed: 60, prevBids: null, prevAsks: null, churn: 0 })

const LABEL_LIFE = 6
const sum = (levels: [number, number][]) => levels.reduce((s, l) => s + (Number(l[1]) || 0), 0)

/** Moves, spawns and draws the order-book labels for one frame. */
export function stepOrderbook(
  ctx: CanvasRenderingContext2D,
  plot: Plot,
  book: ChartOrderBook,
  state: BookState,
  strength: number,
  stepMs: number,
  random: () => number,
  bg: Rgb,
) {
  const levels = [
    ...book.bids.map((l) => ({ size: Number(l[1]) || 0, color: RISING })),
    ...book.asks.map((l) => ({ size: Number(l[1]) || 0, color: FALLING })),
  ]
  const greatest = levels.reduce((m, l) => Math.max(m, l.size), 0)
  if (!(greatest > 0)) return
  const bids = sum(book.bids)
  const asks = sum(book.asks)
  if (state.prevBids !== null && state.prevAsks !== null) {
    const before = state.prevBids + state.prevAsks
    const churn = before > 0 ? Math.min(1, (Math.abs(bids - state.prevBids) + Math.abs(asks - state.prevAsks)) / before) : 0
    state.churn += (churn - state.churn) * (churn > state.churn ? 0.3 : 0.05)
  }
  state.prevBids = bids
  state.prevAsks = asks
  const target = 60 + Math.max(Math.min(5 * strength, 1), state.churn) * 100
  state.speed = target + (state.speed - target) * Math.pow(0.95, stepMs / FRAME_MS)

  const spawnY = plot.bottom - 6
  const total = levels.reduce((s, l) => s + l.size, 0)
  state.timer += stepMs
  let blocked = false
  while (state.timer >= 40) {
    state.timer -= 40
    if (blocked || state.labels.length >= 50) continue
    if (state.labels.some((l) => Math.abs(l.y - spawnY) < 22)) {
      blocked = true
      continue
    }
    let r = random() * total
    const level = levels.find((l) => (r -= l.size) < 0) ?? levels[levels.length - 1]!
    state.labels.push({
      y: spawnY,
      text: `+ $${level.size >= 10 ? Math.round(level.size) : level.size.toFixed(1)}`,
      color: level.color,
      life: LABEL_LIFE,
      intensity: 0.5 + (0.5 * level.size) / greatest,
    })
  }

  const rise = spawnY - plot.top
  const dt = stepMs / 1000
  state.labels = state.labels.filter((l) => {
    const f = rise > 0 ? clamp((l.y - plot.top) / rise, 0, 1) : 0
    l.y -= state.speed * (0.7 + 0.3 * f) * dt
    l.life -= dt
    return l.life > 0 && l.y >= plot.top - 14
  })

  ctx.save()
  ctx.font = `500 11px ${MONO_FONT}`
  ctx.textAlign = 'left'
  ctx.textBaseline = 'middle'
  withHalo(ctx, bg, 0.8, 4)
  for (const l of state.labels) {
    const fadeIn = clamp((LABEL_LIFE - l.life) / 0.6, 0, 1)
    const top = clamp((l.y - plot.top) / (0.45 * plot.h), 0, 1)
    ctx.globalAlpha = clamp((0.55 + 0.4 * l.intensity) * fadeIn * top, 0, 1)
    ctx.fillStyle = rgba(l.color, 1)
    ctx.fillText(l.text, plot.left + 8, l.y)
  }
  noShadow(ctx)
  ctx.restore()
}

export interface Particle {
  x: number
  y: number
  vx: number
  vy: number
  r: number
  life: number
}

export interface ParticleState {
  list: Particle[]
  cooldown: number
  bursts: number
}

export const newParticleState = (): ParticleState => ({ list: [], cooldown: 0, bursts: 0 })

export interface Burst {
  size: number
  direction: 'up' | 'down'
}

const BURST_SIZES = [1, 0.6, 0.35]

/**
 * Decides whether this frame bursts: needs a direction, no cooldown, a
 * strength of at least 0.08 and fewer than three bursts in the run.
 */
export function burstFor(state: ParticleState, momentum: Momentum, strength: number, downMomentum: boolean, stepMs: number): Burst | null {
  state.cooldown = Math.max(0, state.cooldown - stepMs)
  if (strength < 0.08) state.bursts = 0
  if (momentum === 'flat' || state.cooldown > 0 || strength < 0.08) return null
  if (momentum === 'down' && !downMomentum) return null
  if (state.bursts >= 3) return null
  const s = Math.min(1, strength * 5)
  const size = s > 0.6 ? 1 : BURST_SIZES[state.bursts]!
  state.bursts++
  state.cooldown = 400
  return { size, direction: momentum }
}

export function spawnParticles(
  state: ParticleState,
  burst: Burst,
  x: number,
  y: number,
  strength: number,
  scale: number,
  random: () => number,
) {
  const s = Math.min(1, strength * 5)
  const count = Math.round((12 + 20 * s) * scale * burst.size)
  const heading = burst.direction === 'up' ? -Math.PI / 2 : Math.PI / 2
  const spread = (108 * Math.PI) / 180
  for (let i = 0; i < count && state.list.length < 80; i++) {
    const angle = heading + (random() * 2 - 1) * spread
    const speed = (60 + random() * 100) * (1 + 0.8 * s)
    state.list.push({
      x: x + (random() * 2 - 1) * 12,
      y: y + (random() * 2 - 1) * 4,
      vx: Math.cos(angle) * speed,
      vy: Math.sin(angle) * speed,
      r: (1 + random() * 1.2) * scale * burst.size,
      life: 1,
    })
  }
}

export function drawParticles(ctx: CanvasRenderingContext2D, state: ParticleState, color: string, stepMs: number) {
  const dt = stepMs / 1000
  state.list = state.list.filter((p) => {
    p.life -= dt
    p.x += p.vx * dt
    p.y += p.vy * dt
    p.vx *= 0.95
    p.vy *= 0.95
    return p.life > 0
  })
  if (!state.list.length) return
  ctx.save()
  ctx.fillStyle = color
  for (const p of state.list) {
    ctx.globalAlpha = 0.55 * p.life
    ctx.beginPath()
    ctx.arc(p.x, p.y, p.r * (0.5 + 0.5 * p.life), 0, Math.PI * 2)
    ctx.fill()
  }
  ctx.restore()
}
