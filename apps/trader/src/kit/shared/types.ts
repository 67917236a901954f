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

/** What a component's `class` prop takes; merged last so the caller wins. */
export type ClassProp = string | Record<string, unknown> | unknown[] | null | false | undefined

/** Solid fill of a colour with its foreground. */
export const solidColorClass: Record<KitColor, string> = {
  default: 'bg-default text-default-foreground',
  accent: 'bg-accent text-accent-foreground',
  success: 'bg-success text-success-foreground',
  warning: 'bg-warning text-warning-foreground',
  danger: 'bg-danger text-danger-foreground',
}

/** Soft background of a colour with the colour as text. */
export const softColorClass: Record<KitColor, string> = {
  default: 'bg-default text-default-foreground',
  accent: 'bg-accent-soft text-accent-soft-foreground',
  success: 'bg-success-soft text-success-soft-foreground',
  warning: 'bg-warning-soft text-warning-soft-foreground',
  danger: 'bg-danger-soft text-danger-soft-foreground',
}

/** The colour as text. */
export const textColorClass: Record<KitColor, string> = {
  default: 'text-default-foreground',
  accent: 'text-accent',
  success: 'text-success',
  warning: 'text-warning',
  danger: 'text-danger',
}

/** The colour as a fill, without foreground. */
export const fillColorClass: Record<KitColor, string> = {
  default: 'bg-default-foreground',
  accent: 'bg-accent',
  success: 'bg-success',
  warning: 'bg-warning',
  danger: 'bg-danger',
}

/** The colour as a border. */
export const borderColorClass: Record<KitColor, string> = {
  default: 'border-default-foreground',
  accent: 'border-accent',
  success: 'border-success',
  warning: 'border-warning',
  danger: 'border-danger',
}
