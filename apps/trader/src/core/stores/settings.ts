import { defineStore } from 'pinia'

export interface AppLanguage {
  name: string
  code: string
  flag: string
  isActive: boolean
}

export interface AppThemeSettings {
  colors: Record<'primary' | 'secondary' | 'accent' | 'error' | 'info' | 'success' | 'warning', string>
  title: { name: string; alias: string; slogan: string }
  logos: {
    logo: string
    logoDark: string
    logoMini: string
    logoMiniDark: string
    favicon: string
    faviconDark: string
    authVideo: string
  }
  layout: { header: string; footer: string }
  menu: { orientation: string; mode: string; padding: boolean }
  shadows: string
  rounded: string
  border: boolean
  scheme: string
}

export interface AppSettings {
  title: string
  theme: AppThemeSettings
  languages: AppLanguage[]
  version: string
  parameters: unknown
}

export function defaultSettings(): AppSettings {
  return {
    title: 'Dashboard',
    theme: {
      colors: {
        primary: '#0d1321',
        secondary: '#3f51b5',
        accent: '#3f51b5',
        error: '#f44336',
        info: '#2196f3',
        success: '#4caf50',
        warning: '#ff9800',
      },
      title: { name: 'Dashboard', alias: 'Dashboard', slogan: 'Dashboard' },
      logos: {
        logo: 'logo.svg',
        logoDark: 'logo.svg',
        logoMini: 'logo.svg',
        logoMiniDark: 'logo.svg',
        favicon: 'favicon.svg',
        faviconDark: 'favicon.svg',
        authVideo: 'auth.mp4',
      },
      layout: { header: 'fixed', footer: 'fixed' },
      menu: { orientation: 'vertical', mode: 'collasible', padding: false },
      shadows: 'none',
      rounded: 'none',
      border: true,
      scheme: 'system',
    },
    languages: [
      { name: 'English', code: 'en', flag: '🇺🇸', isActive: true },
      { name: 'Spanish', code: 'es', flag: '🇪🇸', isActive: true },
      { name: 'French', code: 'fr', flag: '🇫🇷', isActive: false },
    ],
    version: '1.0.0',
    parameters: null,
  }
}

export const useSettingsStore = defineStore('settings', {
  state: defaultSettings,
  getters: {
    getSettings: (s) => s.theme,
    getLanguages: (s) => s.languages.filter((l) => l.isActive),
  },
  persist: true,
})
