import type { ComputedRef, InjectionKey } from 'vue'

export interface RadioGroupContext {
  value: ComputedRef<string>
  disabled: ComputedRef<boolean>
  invalid: ComputedRef<boolean>
  shadow: ComputedRef<'none' | 'xs' | 'sm' | 'md'>
  name: string
  pick(value: string): void
}

export const RadioGroupKey: InjectionKey<RadioGroupContext> = Symbol('zarn-radio-group')
