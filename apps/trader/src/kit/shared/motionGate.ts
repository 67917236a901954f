import { onBeforeUnmount, onMounted, onScopeDispose, readonly, ref, watch, type Directive, type Ref } from 'vue'

// Pauses the page's CSS animations while nobody sees them: the page hidden,
// or the window out of focus for a while. Decorative loops otherwise keep
// the web process drawing with nothing changing.
export const MOTION_IDLE_MS = 5000
export const MOTION_ATTRIBUTE = 'data-motion'

// Script-driven loops follow the same gate as the CSS ones.
let gatePaused = false
const gateListeners = new Set<() => void>()
function setGatePaused(paused: boolean) {
  if (paused === gatePaused) return
  gatePaused = paused
  gateListeners.forEach((fn) => fn())
}

/** Watches the page and window; returns the function that stops watching. */
export function installMotionGate(win: Window = window, idleMs = MOTION_IDLE_MS): () => void {
  const doc = win.document
  const root = doc.documentElement
  let timer: ReturnType<typeof setTimeout> | undefined
  let unfocusedLongEnough = false

  const apply = () => {
    const paused = doc.visibilityState === 'hidden' || unfocusedLongEnough
    if (paused) root.setAttribute(MOTION_ATTRIBUTE, 'paused')
    else root.removeAttribute(MOTION_ATTRIBUTE)
    setGatePaused(paused)
  }
  const onBlur = () => {
    clearTimeout(timer)
    timer = setTimeout(() => {
      unfocusedLongEnough = true
      apply()
    }, idleMs)
  }
  const onFocus = () => {
    clearTimeout(timer)
    unfocusedLongEnough = false
    apply()
  }

  win.addEventListener('blur', onBlur)
  win.addEventListener('focus', onFocus)
  doc.addEventListener('visibilitychange', apply)
  if (!doc.hasFocus()) onBlur()
  apply()
  return () => {
    clearTimeout(timer)
    win.removeEventListener('blur', onBlur)
    win.removeEventListener('focus', onFocus)
    doc.removeEventListener('visibilitychange', apply)
    root.removeAttribute(MOTION_ATTRIBUTE)
    setGatePaused(false)
  }
}

let offscreen: IntersectionObserver | undefined

/**
 * Marks a decorative loop: its animations pause while the element is outside
 * the window, so nothing is drawn that nobody can see.
 */
export const decorativeDirective: Directive<HTMLElement> = {
  mounted(el) {
    el.setAttribute('data-decorative', '')
    if (typeof IntersectionObserver === 'undefined') return
    offscreen ??= new IntersectionObserver((entries) => {
      for (const e of entries) e.target.toggleAttribute('data-offscreen', !e.isIntersecting)
    })
    offscreen.observe(el)
  },
  unmounted(el) {
    offscreen?.unobserve(el)
  },
}

/** Whether the motion gate pauses the page now, for loops run by script. */
export function useMotionPaused(): Readonly<Ref<boolean>> {
  const paused = ref(gatePaused)
  const onGate = () => (paused.value = gatePaused)
  gateListeners.add(onGate)
  onScopeDispose(() => gateListeners.delete(onGate))
  return readonly(paused)
}

// One clock for everything on the page that changes once a second (blinks,
// rates, countdowns), so they all change in the same frame: one small repaint
// a second, none in between.
export const MOTION_BEAT_MS = 1000
const seconds = new Set<() => void>()
let clock: ReturnType<typeof setInterval> | undefined

/** Calls `fn` once a second on the page's shared clock; returns the function that stops it. */
export function everySecond(fn: () => void): () => void {
  // Its own entry, so the same function can be added twice and stopped once.
  const entry = () => fn()
  seconds.add(entry)
  clock ??= setInterval(() => {
    for (const f of [...seconds]) f()
  }, MOTION_BEAT_MS)
  return () => {
    if (!seconds.delete(entry) || seconds.size > 0) return
    clearInterval(clock)
    clock = undefined
  }
}

const phase = ref(false)
let beating = 0
let stopPhase: (() => void) | undefined
function startBeat() {
  if (beating++ === 0) stopPhase = everySecond(() => (phase.value = !phase.value))
}
function stopBeat() {
  if (--beating > 0) return
  stopPhase?.()
  stopPhase = undefined
  phase.value = false
}

/**
 * An endless blink as a flag that flips at most once a second, for
 * indicators drawn by class instead of a keyframe loop: without GL every
 * in-between frame of a CSS animation is a repaint. It rests at false while
 * the motion gate pauses, under reduced motion and while `target` (when
 * given) is outside the window.
 */
export function useMotionBeat(target?: Ref<Element | null | undefined>): Readonly<Ref<boolean>> {
  const on = ref(false)
  const offscreen = ref(false)
  const reduced = ref(false)
  const gate = useMotionPaused()
  const motion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : undefined
  const onReduced = () => (reduced.value = !!motion?.matches)
  let observer: IntersectionObserver | undefined
  let running = false
  const update = () => {
    const run = !gate.value && !reduced.value && !offscreen.value
    if (run !== running) {
      running = run
      if (run) startBeat()
      else stopBeat()
    }
    on.value = running && phase.value
  }
  const stops: (() => void)[] = []
  onMounted(() => {
    motion?.addEventListener('change', onReduced)
    onReduced()
    if (target && typeof IntersectionObserver !== 'undefined') {
      observer = new IntersectionObserver((entries) => {
        for (const e of entries) offscreen.value = !e.isIntersecting
      })
      stops.push(watch(target, (el, old) => {
        if (old) observer?.unobserve(old)
        if (el) observer?.observe(el)
      }, { immediate: true }))
    }
    stops.push(watch([gate, reduced, offscreen, phase], update, { immediate: true }))
  })
  onBeforeUnmount(() => {
    stops.forEach((s) => s())
    observer?.disconnect()
    motion?.removeEventListener('change', onReduced)
    if (running) stopBeat()
    running = false
  })
  return readonly(on)
}
