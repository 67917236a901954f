import { computed, ref, toValue, watch, type MaybeRefOrGetter, type WritableComputedRef } from 'vue'

export interface ControllableValueOptions<T> {
  /** The owner's value; unset (undefined) means the component keeps its own. */
  prop: MaybeRefOrGetter<T | undefined>
  defaultValue: T
  onChange?: (value: T) => void
}

/**
 * A value that is controlled while the owner passes one and internal
 * otherwise. Writes always report through onChange; a controlled component
 * shows the new value only after its owner passes it back.
 */
export function useControllableValue<T>(options: ControllableValueOptions<T>): WritableComputedRef<T> {
  const internal = ref(options.defaultValue) as { value: T }
  const current = () => toValue(options.prop)
  watch(current, (v) => {
    if (v !== undefined) internal.value = v
  })
  return computed<T>({
    get: () => {
      const v = current()
      return v !== undefined ? v : internal.value
    },
    set: (v: T) => {
      if (current() === undefined) internal.value = v
      options.onChange?.(v)
    },
  })
}
