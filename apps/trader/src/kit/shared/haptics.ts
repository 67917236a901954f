import type { Directive, DirectiveBinding } from 'vue'

export const hapticPatterns = {
  selection: [20],
  light: [30],
  medium: [50],
  heavy: [80],
  success: [30, 80, 40],
  warning: [50, 60, 50],
  error: [80, 50, 80],
} as const satisfies Record<string, readonly number[]>

export type HapticPattern = keyof typeof hapticPatterns
export type HapticChoice = HapticPattern | 'none'

function canVibrate(): boolean {
  return typeof navigator !== 'undefined' && typeof navigator.vibrate === 'function'
}

/** Vibration feedback; every platform failure is swallowed. */
export class HapticFeedback {
  static get isIOS(): boolean {
    if (typeof navigator === 'undefined') return false
    if (/iPhone|iPad|iPod/.test(navigator.userAgent)) return true
    return navigator.platform === 'MacIntel' && (navigator.maxTouchPoints ?? 0) > 1
  }

  static get isSupported(): boolean {
    return canVibrate() || HapticFeedback.isIOS
  }

  trigger(choice: HapticChoice | string = 'medium'): void {
    if (!canVibrate()) return
    if (!Object.prototype.hasOwnProperty.call(hapticPatterns, choice)) return
    try {
      navigator.vibrate([...hapticPatterns[choice as HapticPattern]])
    } catch {
      /* no feedback is fine */
    }
  }

  stop(): void {
    if (!canVibrate()) return
    try {
      navigator.vibrate(0)
    } catch {
      /* no feedback is fine */
    }
  }
}

/** The page's one haptic service. */
export const hapticFeedback = new HapticFeedback()

export function useHaptic(): { trigger: (choice?: HapticChoice) => void; isSupported: boolean } {
  return {
    trigger: (choice: HapticChoice = 'medium') => {
      if (choice === 'none') return
      hapticFeedback.trigger(choice)
    },
    isSupported: HapticFeedback.isSupported,
  }
}

interface HapticElement extends HTMLElement {
  _zarnHapticListener?: () => void
  _zarnHapticOverlay?: HTMLInputElement
}

function choiceOf(binding: DirectiveBinding<HapticChoice | undefined>): HapticChoice {
  return binding.value ?? 'medium'
}

function attachListener(el: HapticElement, choice: HapticChoice) {
  if (el._zarnHapticListener) el.removeEventListener('click', el._zarnHapticListener)
  el._zarnHapticListener = undefined
  if (choice === 'none' || !canVibrate()) return
  const listener = () => hapticFeedback.trigger(choice)
  el._zarnHapticListener = listener
  el.addEventListener('click', listener)
}

// iOS has no vibration call; a tap on a native switch plays the system tick.
function attachOverlay(el: HapticElement) {
  const position = getComputedStyle(el).position
  if (!position || position === 'static') el.style.position = 'relative'
  const input = document.createElement('input')
  input.type = 'checkbox'
  input.setAttribute('switch', '')
  input.setAttribute('aria-hidden', 'true')
  input.setAttribute('data-haptic-overlay', 'true')
  input.tabIndex = -1
  Object.assign(input.style, {
    position: 'absolute',
    inset: '0',
    width: '100%',
    height: '100%',
    opacity: '0.001',
    zIndex: '1',
    cursor: 'inherit',
    margin: '0',
    padding: '0',
    border: 'none',
    background: 'none',
  })
  input.addEventListener('focus', (e) => {
    e.preventDefault()
    input.blur()
  })
  el.appendChild(input)
  el._zarnHapticOverlay = input
}

/** v-haptic="'light'": vibrates on click (default "medium"; "none" attaches nothing). */
export const hapticDirective: Directive<HTMLElement, HapticChoice | undefined> = {
  mounted(el, binding) {
    const choice = choiceOf(binding)
    if (choice === 'none') return
    if (HapticFeedback.isIOS && !canVibrate()) attachOverlay(el as HapticElement)
    else attachListener(el as HapticElement, choice)
  },
  updated(el, binding) {
    const h = el as HapticElement
    if (h._zarnHapticOverlay) return
    if (choiceOf(binding) === (binding.oldValue ?? 'medium')) return
    attachListener(h, choiceOf(binding))
  },
  beforeUnmount(el) {
    const h = el as HapticElement
    if (h._zarnHapticListener) h.removeEventListener('click', h._zarnHapticListener)
    h._zarnHapticListener = undefined
    h._zarnHapticOverlay?.remove()
    h._zarnHapticOverlay = undefined
  },
}
