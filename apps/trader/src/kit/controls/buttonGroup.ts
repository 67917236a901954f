import type { ComputedRef, InjectionKey } from 'vue'

export const ButtonGroupKey: InjectionKey<{ orientation: ComputedRef<'horizontal' | 'vertical'> }> =
  Symbol('zarn-button-group')
