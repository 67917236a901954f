import { notification } from '@/core'

// Asked once per page; a refusal or a failure is remembered until the page reloads.
let permission: Promise<boolean> | null = null

async function windowHasFocus(): Promise<boolean> {
  try {
    const api = typeof window === 'undefined' ? undefined : window.__TRADER__
    if (api) return await api.window.isFocused()
    return typeof document === 'undefined' || document.hasFocus()
  } catch {
    return true
  }
}

function askPermission(): Promise<boolean> {
  permission ??= (async () => {
    try {
      if (await notification.isPermissionGranted()) return true
      return (await notification.requestPermission()) === 'granted'
    } catch {
      return false
    }
  })()
  return permission
}

/** An operating-system notice while the window is not in focus; the toast covers the focused case. */
export function useOSNotification() {
  async function send(title: string, body: string, _data?: unknown): Promise<void> {
    try {
      if (await windowHasFocus()) return
      if (!(await askPermission())) return
      await notification.send({ title, body })
    } catch {
      // the toast has been shown already
    }
  }
  return { send }
}

/** Forgets the remembered permission (tests start each case from a fresh page). */
export function resetNotificationPermission(): void {
  permission = null
}
