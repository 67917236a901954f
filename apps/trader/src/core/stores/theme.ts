import { defineStore } from 'pinia'
import { BUILT_IN_THEMES, type ThemeDefinition } from './themes'
import { log } from '../log'

export interface ThemeState {
  currentThemeId: string
  autoDetect: boolean
  customThemes: ThemeDefinition[]
}

const DARK_QUERY = '(prefers-color-scheme: dark)'

// Follows the system's colour scheme while auto-detection is on; one listener per window.
let schemeQuery: MediaQueryList | null = null
let schemeListener: (() => void) | null = null

function stopFollowingSystem(): void {
  if (schemeQuery && schemeListener) schemeQuery.removeEventListener('change', schemeListener)
  schemeQuery = null
  schemeListener = null
}

function prefersDark(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches
}

export const useThemeStore = defineStore('theme', {
  state: (): ThemeState => ({
    currentThemeId: 'light',
    autoDetect: false,
    customThemes: [],
  }),
  getters: {
    currentTheme: (s): ThemeDefinition => BUILT_IN_THEMES.find((t) => t.id === s.currentThemeId) ?? BUILT_IN_THEMES[0],
    availableThemes: (s): ThemeDefinition[] => [...BUILT_IN_THEMES, ...s.customThemes],
    isDarkMode(): boolean {
      return this.currentTheme.mode === 'dark'
    },
  },
  actions: {
    setTheme(id: string) {
      const theme = BUILT_IN_THEMES.find((t) => t.id === id)
      if (!theme) {
        log.error(`❌ Tema no encontrado: ${id}`)
        return
      }
      this.currentThemeId = id
      this.applyThemeToDOM(theme)
    },
    toggleTheme() {
      this.setTheme(this.currentThemeId === 'light' ? 'dark' : 'light')
    },
    applyThemeToDOM(theme: ThemeDefinition) {
      const root = document.documentElement
      root.setAttribute('data-theme', theme.id)
      root.classList.toggle('dark', theme.mode === 'dark')
      this.updateMetaThemeColor(theme.colors.background)
    },
    updateMetaThemeColor(color: string) {
      let meta = document.querySelector<HTMLMetaElement>('meta[name="theme-color"]')
      if (!meta) {
        meta = document.createElement('meta')
        meta.name = 'theme-color'
        document.head.appendChild(meta)
      }
      meta.content = color
    },
    detectSystemTheme() {
      if (!this.autoDetect) return
      this.setTheme(prefersDark() ? 'dark' : 'light')
    },
    initializeTheme() {
      stopFollowingSystem()
      if (this.autoDetect) {
        this.detectSystemTheme()
        if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
          schemeQuery = window.matchMedia(DARK_QUERY)
          schemeListener = () => {
            if (this.autoDetect) this.detectSystemTheme()
            else stopFollowingSystem()
          }
          schemeQuery.addEventListener('change', schemeListener)
        }
      } else {
        this.setTheme(this.currentThemeId)
      }
    },
    setAutoDetect(on: boolean) {
      this.autoDetect = on
      if (on) this.detectSystemTheme()
    },
    addCustomTheme(theme: ThemeDefinition) {
      this.customThemes.push(theme)
    },
    removeCustomTheme(id: string) {
      this.customThemes = this.customThemes.filter((t) => t.id !== id)
    },
  },
  persist: true,
})
