import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h } from 'vue'
import { MOUNT_RETRY_KEY, dismissLoader, mountWithRetry } from '@/core/startup'

const Broken = defineComponent({
  setup() {
    throw new Error('cannot draw')
  },
})
const Fine = defineComponent({ render: () => h('p', 'ok') })

function appOf(component: object) {
  const app = createApp(component)
  app.config.throwUnhandledErrorInProduction = true
  return app
}

beforeEach(() => {
  document.body.innerHTML = '<div id="app-loader"><div class="loader-spinner"></div></div><div id="app"></div>'
  sessionStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.useRealTimers())

describe('mount with reloads', () => {
  it('reloads at most twice for failed mounts, then stops; a good mount clears the count', () => {
    const reload = vi.fn()
    const env = { storage: sessionStorage, reload }
    for (let i = 0; i < 3; i++) expect(mountWithRetry(appOf(Broken), '#app', env)).toBe(false)
    expect(reload).toHaveBeenCalledTimes(2)
    expect(sessionStorage.getItem(MOUNT_RETRY_KEY)).toBe('2')
    expect(console.error).toHaveBeenCalledWith('[main] Failed to mount app:', expect.any(Error))
    // A manual reload that fails again makes no further automatic one.
    mountWithRetry(appOf(Broken), '#app', env)
    expect(reload).toHaveBeenCalledTimes(2)
    expect(mountWithRetry(appOf(Fine), '#app', env)).toBe(true)
    expect(sessionStorage.getItem(MOUNT_RETRY_KEY)).toBeNull()
  })
})

describe('loader', () => {
  it('fades out 100 ms later and is removed 300 ms after that', () => {
    vi.useFakeTimers()
    dismissLoader()
    const loader = () => document.getElementById('app-loader')
    vi.advanceTimersByTime(99)
    expect(loader()?.classList.contains('fade-out')).toBe(false)
    vi.advanceTimersByTime(1)
    expect(loader()?.classList.contains('fade-out')).toBe(true)
    vi.advanceTimersByTime(299)
    expect(loader()).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(loader()).toBeNull()
  })
})
