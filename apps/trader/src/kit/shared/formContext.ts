import { inject, provide, type InjectionKey } from 'vue'

export interface FormContext {
  /** Field name -> a message or a list of messages. */
  validationErrors: Record<string, string | string[]>
}

export const FormContextKey: InjectionKey<FormContext> = Symbol('zarn-form')

export function provideFormContext(context: FormContext): void {
  provide(FormContextKey, context)
}

/** The surrounding form's context, or undefined outside a form. */
export function useFormContext(): FormContext | undefined {
  return inject(FormContextKey, undefined)
}
