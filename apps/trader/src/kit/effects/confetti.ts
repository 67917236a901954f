// The confetti burst: particles born at the window's centre, stepped once per frame.

export interface ConfettiParticle {
  x: number
  y: number
  vx: number
  vy: number
  rotation: number
  spin: number
  color: string
  size: number
  rect: boolean
  opacity: number
}

export interface BurstOptions {
  count: number
  spread: number
  colors: readonly string[]
  width: number
  height: number
  random?: () => number
}

export function createBurst(o: BurstOptions): ConfettiParticle[] {
  const rnd = o.random ?? Math.random
  const between = (a: number, b: number) => a + (b - a) * rnd()
  return Array.from({ length: Math.max(0, o.count) }, (_, i) => {
    // Straight up, give or take half the spread.
    const angle = ((-90 + between(-o.spread / 2, o.spread / 2)) * Math.PI) / 180
    const speed = between(8, 16)
    return {
      x: o.width / 2 + between(-10, 10),
      y: o.height / 2,
      vx: Math.cos(angle) * speed,
      vy: Math.sin(angle) * speed,
      rotation: between(0, 360),
      spin: between(-7.5, 7.5),
      color: o.colors[Math.floor(rnd() * o.colors.length)] ?? '#000',
      size: between(4, 10),
      rect: i % 2 === 0,
      opacity: 1,
    }
  })
}

/** One frame: move, fall, drag, spin; fade over the last 30 % of the duration. */
export function stepBurst(particles: ConfettiParticle[], elapsed: number, duration: number): void {
  const fadeFrom = duration * 0.7
  const opacity = elapsed <= fadeFrom ? 1 : Math.max(0, 1 - (elapsed - fadeFrom) / (duration - fadeFrom))
  for (const p of particles) {
    p.x += p.vx
    p.y += p.vy
    p.vy += 0.15
    p.vx *= 0.99
    p.rotation += p.spin
    p.opacity = opacity
  }
}
