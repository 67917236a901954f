import { onBeforeUnmount, onMounted, toValue, watch, type MaybeRefOrGetter } from 'vue'

export interface EscapeKeyOptions {
  handler: (event: KeyboardEvent) => void
  enabled?: MaybeRefOrGetter<boolean | undefined>
}

/** Calls the handler for Escape (capture phase) while mounted and enabled. */
export function useEscapeKey(options: EscapeKeyOptions): void {
  let attached = false
  let mounted = false
  const listener = (event: KeyboardEvent) => {
    if (event.key === 'Escape') options.handler(event)
  }
  const isEnabled = () => {
    const e = toValue(options.enabled)
    return e === undefined || e
  }
  const sync = () => {
    const want = mounted && isEnabled()
    if (want && !attached) document.addEventListener('keydown', listener, true)
    if (!want && attached) document.removeEventListener('keydown', listener, true)
    attached = want
  }
  onMounted(() => {
    mounted = true
    sync()
  })
  watch(isEnabled, sync)
  onBeforeUnmount(() => {
    mounted = false
    sync()
  })
}
