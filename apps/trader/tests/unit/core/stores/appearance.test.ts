import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createApp, nextTick } from 'vue'
import { createAppPersistence } from '@/core/stores/persist'
import { useThemeStore } from '@/core/stores/theme'
import { useSettingsStore } from '@/core/stores/settings'

// A fresh window: a new store container reading whatever local storage holds.
function freshWindow() {
  const pinia = createPinia()
  pinia.use(createAppPersistence())
  createApp({}).use(pinia)
  setActivePinia(pinia)
}

const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null')

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.classList.remove('dark')
  document.head.querySelectorAll('meta[name="theme-color"]').forEach((m) => m.remove())
})

describe('theme store', () => {
  it('starts from a partial persisted record merged into the defaults', () => {
    localStorage.setItem('@trader/theme', JSON.stringify({ currentThemeId: 'dark' }))
    freshWindow()
    const theme = useThemeStore()
    expect(theme.$state).toEqual({ currentThemeId: 'dark', autoDetect: false, customThemes: [] })
    theme.initializeTheme()
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(theme.isDarkMode).toBe(true)
  })

  it('applies ocean to the document and toggles to light', async () => {
    freshWindow()
    const theme = useThemeStore()
    theme.setTheme('ocean')
    await nextTick()
    const root = document.documentElement
    expect(root.getAttribute('data-theme')).toBe('ocean')
    expect(root.classList.contains('dark')).toBe(true)
    expect(document.querySelector<HTMLMetaElement>('meta[name="theme-color"]')?.content).toBe('#0c4a6e')
    expect(stored('@trader/theme').currentThemeId).toBe('ocean')
    theme.toggleTheme()
    expect(theme.currentThemeId).toBe('light')
    expect(root.classList.contains('dark')).toBe(false)
    theme.toggleTheme()
    expect(theme.currentThemeId).toBe('dark')
  })

  it('refuses an unknown theme and changes nothing', async () => {
    freshWindow()
    const theme = useThemeStore()
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    theme.setTheme('neon')
    await nextTick()
    expect(err).toHaveBeenCalledWith('❌ Tema no encontrado: neon')
    expect(theme.currentThemeId).toBe('light')
    expect(localStorage.getItem('@trader/theme')).toBeNull()
  })

  it('follows the system scheme when auto-detection is on', () => {
    const listeners: Array<() => void> = []
    let dark = true
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (q) =>
        ({
          get matches() {
            return q.includes('dark') && dark
          },
          addEventListener: (_: string, fn: () => void) => listeners.push(fn),
          removeEventListener: () => {},
        }) as unknown as MediaQueryList,
    )
    localStorage.setItem('@trader/theme', JSON.stringify({ autoDetect: true, currentThemeId: 'sunset' }))
    freshWindow()
    const theme = useThemeStore()
    theme.initializeTheme()
    expect(theme.currentThemeId).toBe('dark')
    dark = false
    listeners.forEach((fn) => fn())
    expect(theme.currentThemeId).toBe('light')
  })

  it('lists the four built-ins before custom themes and removes custom ones by id', async () => {
    freshWindow()
    const theme = useThemeStore()
    const custom = { ...theme.currentTheme, id: 'mine', name: 'Mine' }
    theme.addCustomTheme(custom)
    theme.addCustomTheme(custom)
    expect(theme.availableThemes.map((t) => t.id)).toEqual(['light', 'dark', 'ocean', 'sunset', 'mine', 'mine'])
    theme.removeCustomTheme('mine')
    await nextTick()
    expect(theme.availableThemes).toHaveLength(4)
    expect(stored('@trader/theme').customThemes).toEqual([])
  })
})

describe('settings store', () => {
  it('is not written before a change and restores a persisted change', async () => {
    freshWindow()
    const settings = useSettingsStore()
    expect(settings.getLanguages.map((l) => l.code)).toEqual(['en', 'es'])
    expect(settings.getSettings.menu.mode).toBe('collasible')
    expect(localStorage.getItem('@trader/settings')).toBeNull()
    settings.theme.rounded = 'lg'
    await nextTick()
    expect(stored('@trader/settings').theme.rounded).toBe('lg')
    freshWindow()
    const again = useSettingsStore()
    expect(again.theme.rounded).toBe('lg')
    expect(again.theme.colors.primary).toBe('#0d1321')
  })

  it('ignores an unreadable stored value', () => {
    localStorage.setItem('@trader/settings', '{not json')
    freshWindow()
    expect(useSettingsStore().title).toBe('Dashboard')
  })
})
