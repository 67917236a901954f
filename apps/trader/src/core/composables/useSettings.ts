import { computed } from 'vue'
import { storeToRefs } from 'pinia'
import { useSettingsStore } from '../stores/settings'

export function useSettings() {
  const store = useSettingsStore()
  const { theme } = storeToRefs(store)
  return {
    settings: computed(() => store.$state),
    theme,
    layout: computed(() => store.theme.layout),
    menu: computed(() => store.theme.menu),
    colors: computed(() => store.theme.colors),
    scheme: computed(() => store.theme.scheme),
    rounded: computed(() => store.theme.rounded),
    border: computed(() => store.theme.border),
    shadow: computed(() => store.theme.shadows),
  }
}
