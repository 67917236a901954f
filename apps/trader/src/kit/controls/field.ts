import { computed, useId } from 'vue'
import { mergeClasses, useFormContext } from '../shared'
import { resolveFieldError } from './choice'

export type FieldVariant = 'primary' | 'secondary'
export type FieldShadow = 'none' | 'xs' | 'sm' | 'md'

/** Props every text-like field shares. */
export interface CommonFieldProps {
  label?: string
  description?: string
  errorMessage?: string
  name?: string
  variant?: FieldVariant
  shadow?: FieldShadow
  animated?: boolean
  disabled?: boolean
  readonly?: boolean
  required?: boolean
  class?: string
}

export const commonFieldDefaults = {
  label: undefined, description: undefined, errorMessage: undefined, name: undefined,
  variant: 'primary', shadow: 'xs', animated: false, disabled: false, readonly: false, required: false,
  class: undefined,
} as const

export interface FieldIds {
  input: string
  description: string
  error: string
}

/** Error rule, ids and described-by link of a field. */
export function useField(props: CommonFieldProps, ids?: FieldIds) {
  const form = useFormContext()
  const base = ids ? null : useId()
  const fieldIds: FieldIds = ids ?? { input: `${base}-input`, description: `${base}-desc`, error: `${base}-err` }
  const error = computed(() => resolveFieldError(props.errorMessage, props.name, form?.validationErrors))
  const invalid = computed(() => !!error.value)
  const describedBy = computed(() =>
    error.value ? fieldIds.error : props.description ? fieldIds.description : undefined)
  return { ids: fieldIds, error, invalid, describedBy }
}

const fieldShadow: Record<FieldShadow, string> = { none: '', xs: 'shadow-xs', sm: 'shadow-sm', md: 'shadow-md' }

/** Classes of the visual frame of a text field. */
export function fieldBoxClass(
  props: CommonFieldProps,
  state: { invalid: boolean; focused?: boolean },
  ...extra: (string | false | undefined | null)[]
): string {
  const secondary = props.variant === 'secondary'
  const shadow = props.shadow ?? 'xs'
  return mergeClasses(
    'relative flex min-h-9 w-full items-center rounded-field text-field-foreground',
    'border-[length:var(--zarn-field-border-width)] border-field-border',
    secondary ? 'border-0 bg-surface-secondary hover:bg-surface-tertiary' : 'bg-field hover:bg-field-hover',
    !(secondary && shadow === 'xs') && fieldShadow[shadow],
    'focus-within:ring-2 focus-within:ring-focus focus-within:bg-field-focus focus-within:hover:bg-field-focus',
    state.invalid && 'outline outline-1 outline-danger bg-field-focus',
    props.animated
      ? 'transition-all duration-[400ms] ease-[cubic-bezier(0.33,1,0.68,1)] focus-within:scale-[0.98]'
      : 'transition-colors duration-150',
    props.disabled && 'pointer-events-none opacity-50',
    ...extra,
  )
}
