import { onBeforeUnmount, ref, watch } from 'vue'
import { useBrokerStore } from '../stores/broker'

export const MIN_SEARCH_CHARS = 3
export const SEARCH_DELAY_MS = 400

/**
 * The typed text of a broker search box: 3 or more characters search the
 * directory 400 ms after the last change; fewer clear the results.
 */
export function useBrokerSearch() {
  const store = useBrokerStore()
  const text = ref('')
  let timer: ReturnType<typeof setTimeout> | null = null

  function cancel() {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  watch(text, (value) => {
    cancel()
    if (value.length >= MIN_SEARCH_CHARS) {
      store.loading = true
      timer = setTimeout(async () => {
        timer = null
        await store.searchBrokers(value)
        store.loading = false
      }, SEARCH_DELAY_MS)
    } else {
      store.brokers = []
      store.loading = false
    }
  })

  onBeforeUnmount(cancel)

  return { text, cancel }
}
