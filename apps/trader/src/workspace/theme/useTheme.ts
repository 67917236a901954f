import { computed } from 'vue'
import { useThemeStore, type ThemeDefinition } from '@/core'

/** Read-only views of the theme store and its actions, for the workspace's screens. */
export function useTheme() {
  const store = useThemeStore()
  return {
    currentTheme: computed(() => store.currentTheme),
    currentThemeId: computed(() => store.currentThemeId),
    availableThemes: computed(() => store.availableThemes),
    isDarkMode: computed(() => store.isDarkMode),
    autoDetect: computed(() => store.autoDetect),
    setTheme: (id: string) => store.setTheme(id),
    toggleTheme: () => store.toggleTheme(),
    setAutoDetect: (on: boolean) => store.setAutoDetect(on),
    addCustomTheme: (theme: ThemeDefinition) => store.addCustomTheme(theme),
    removeCustomTheme: (id: string) => store.removeCustomTheme(id),
    initializeTheme: () => store.initializeTheme(),
  }
}
