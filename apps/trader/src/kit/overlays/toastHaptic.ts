import { hapticFeedback } from '../shared/haptics'
import type { ToastVariant } from './toast'

export function toastHapticChoice(variant: ToastVariant): 'success' | 'error' | 'warning' | 'light' {
  switch (variant) {
    case 'success': return 'success'
    case 'danger': return 'error'
    case 'warning': return 'warning'
    default: return 'light'
  }
}

export function hapticFor(variant: ToastVariant) {
  hapticFeedback.trigger(toastHapticChoice(variant))
}
