import type { Directive } from 'vue'

// Pauses the page's CSS animations while nobody sees them: the page hidden,
// or the window out of focus for a while. Decorative loops otherwise keep
// the web process drawing with nothing changing.
export const MOTION_IDLE_MS = 5000
export const MOTION_ATTRIBUTE = 'data-motion'

/** Watches the page and window; returns the function that stops watching. */
export function installMotionGate(win: Window = window, idleMs = MOTION_IDLE_MS): () => void {
  const doc = win.document
  const root = doc.documentElement
  let timer: ReturnType<typeof setTimeout> | undefined
  let unfocusedLongEnough = false

  const apply = () => {
    if (doc.visibilityState === 'hidden' || unfocusedLongEnough) root.setAttribute(MOTION_ATTRIBUTE, 'paused')
    else root.removeAttribute(MOTION_ATTRIBUTE)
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
