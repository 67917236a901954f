import type { App } from 'vue'
import { log } from './log'

export const MOUNT_RETRY_KEY = '__mount_retry'
export const MAX_MOUNT_RELOADS = 2

export const SOUND_TABLE = Object.freeze({
  success: '/assets/sound/success.mp3',
  error: '/assets/sound/error.wav',
  connect: '/assets/sound/connect.wav',
})

function readRetries(storage: Storage): number {
  const n = Number.parseInt(storage.getItem(MOUNT_RETRY_KEY) ?? '0', 10)
  return Number.isFinite(n) && n > 0 ? n : 0
}

/**
 * Mounts the application; a failed mount reloads the page at most twice per
 * window (the count lives in session storage, which survives reloads).
 */
export function mountWithRetry(
  app: App,
  selector: string,
  env: { storage: Storage; reload: () => void } = { storage: sessionStorage, reload: () => location.reload() },
): boolean {
  try {
    app.mount(selector)
    env.storage.removeItem(MOUNT_RETRY_KEY)
    return true
  } catch (e) {
    log.error('[main] Failed to mount app:', e)
    const count = readRetries(env.storage)
    if (count < MAX_MOUNT_RELOADS) {
      env.storage.setItem(MOUNT_RETRY_KEY, String(count + 1))
      env.reload()
    }
    return false
  }
}

/** Fades the start-up loader out 100 ms from now and removes it 300 ms later. */
export function dismissLoader(doc: Document = document): void {
  setTimeout(() => {
    const loader = doc.getElementById('app-loader')
    if (!loader) return
    loader.classList.add('fade-out')
    setTimeout(() => loader.remove(), 300)
  }, 100)
}

/** Console hints for opening the developer tools; nothing is prevented. */
export function installDevToolsHints(): void {
  log.info(' DevTools enabled:')
  log.info('  - Right-click anywhere -> Inspect Element')
  log.info('  - Or press Cmd/Ctrl + Shift + I')
  window.addEventListener('contextmenu', () => {
    log.info('Right-click detected - DevTools available via context menu')
  })
  const isMac = (navigator.platform ?? '').toUpperCase().includes('MAC')
  window.addEventListener('keydown', (e) => {
    const command = isMac ? e.metaKey : e.ctrlKey
    if (command && e.shiftKey && (e.key === 'I' || e.key === 'i')) {
      log.info('DevTools shortcut pressed: Cmd/Ctrl + Shift + I')
      log.info('Use right-click -> Inspect Element to open DevTools')
    }
  })
}
