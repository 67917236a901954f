export { mergeClasses, type ClassValue } from './mergeClasses'
export { generateId } from './generateId'
export { useControllableValue, type ControllableValueOptions } from './useControllableValue'
export { useIsMounted } from './useIsMounted'
export { useEscapeKey, type EscapeKeyOptions } from './useEscapeKey'
export { useBodyScrollLock } from './useBodyScrollLock'
export { kitLocale, setKitLocale, useKitLocale, type KitLocale, type KitLocaleOptions } from './locale'
export { FormContextKey, provideFormContext, useFormContext, type FormContext } from './formContext'
export {
  HapticFeedback,
  hapticFeedback,
  hapticPatterns,
  hapticDirective,
  useHaptic,
  type HapticChoice,
  type HapticPattern,
} from './haptics'
export type { KitSize, KitColor, KitShadow, ClassProp } from './types'
export { decorativeDirective, everySecond, installMotionGate, useMotionBeat, useMotionPaused, MOTION_ATTRIBUTE, MOTION_BEAT_MS, MOTION_IDLE_MS } from './motionGate'
export { ROOT_PX, useRootScale } from './rootSize'
