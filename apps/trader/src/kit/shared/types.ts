export type KitSize = 'sm' | 'md' | 'lg'
export type KitColor = 'default' | 'accent' | 'success' | 'warning' | 'danger'
export type KitShadow = 'none' | 'xs' | 'sm' | 'md' | 'lg' | 'xl' | '2xl'

/** Utility class of a shadow prop value. */
export const shadowClass: Record<KitShadow, string> = {
  none: '',
  xs: 'shadow-xs',
  sm: 'shadow-sm',
  md: 'shadow-md',
  lg: 'shadow-lg',
  xl: 'shadow-xl',
  '2xl': 'shadow-2xl',
}
