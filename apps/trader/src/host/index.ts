// Page side of the desktop host. Inside the host every call goes through the injected page
// API; in a plain browser (tests, `vite preview`) commands reject and events do nothing.
import {
  pageApi,
  type DownloadEvent,
  type HostEvent,
  type NotificationOptions,
  type OsInfo,
  type SaveDialogOptions,
  type DialogOptions,
  type UnlistenFn,
  type UpdateRecord,
} from './api'
import { HostError, notInHost, toHostError } from './errors'

export type { DownloadEvent, HostEvent, NotificationOptions, OsInfo, SaveDialogOptions, DialogOptions, UnlistenFn, UpdateRecord }
export { HostError }
export { vaultAvailable, sealSecret, openSecret } from './vault'

export function isInHost(): boolean {
  return pageApi() !== undefined
}

/** Calls a host command; rejects with a HostError carrying the host's error text. */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const api = pageApi()
  if (!api) throw notInHost(cmd)
  try {
    return (await api.invoke(cmd, args)) as T
  } catch (e) {
    throw toHostError(cmd, e)
  }
}

/** Listens to a global event from other windows or the host (the menu). */
export async function listen<T = unknown>(event: string, handler: (e: HostEvent<T>) => void): Promise<UnlistenFn> {
  const api = pageApi()
  if (!api) return () => {}
  try {
    return await api.event.listen(event, handler as (e: HostEvent) => void)
  } catch (e) {
    throw toHostError('plugin:event|listen', e)
  }
}

/** Sends a global event to every other window that listens (not to this one). */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const api = pageApi()
  if (!api) return
  try {
    await api.event.emit(event, payload ?? null)
  } catch (e) {
    throw toHostError('plugin:event|emit', e)
  }
}

/** Sends a global event to the window with this label, if it listens. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  const api = pageApi()
  if (!api) return
  try {
    await api.event.emitTo(label, event, payload ?? null)
  } catch (e) {
    throw toHostError('plugin:event|emit_to', e)
  }
}

/** This window's label ("main", "window_<tabId>", "modal_..."); null outside the host. */
export function currentWindowLabel(): string | null {
  return pageApi()?.window.label ?? null
}

export function osInfo(): OsInfo | null {
  return pageApi()?.os ?? null
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

export function closeCurrentWindow(): Promise<void> {
  return invoke<null>('plugin:window|close').then(() => undefined)
}

export const dialog = {
  /** A native message box; outside the host the browser's alert. */
  async message(text: string, options?: DialogOptions): Promise<void> {
    if (!isInHost()) {
      window.alert(text)
      return
    }
    await invoke('plugin:dialog|message', { ...options, message: text })
  },
  /** A native confirmation answered asynchronously; outside the host the browser's confirm. */
  async confirm(text: string, options?: DialogOptions): Promise<boolean> {
    if (!isInHost()) return Promise.resolve(window.confirm(text) as unknown as boolean)
    return invoke<boolean>('plugin:dialog|confirm', { ...options, message: text })
  },
  /** The native save dialog: the chosen path, or null when cancelled (always null outside). */
  async save(options: SaveDialogOptions = {}): Promise<string | null> {
    if (!isInHost()) return null
    return invoke<string | null>('plugin:dialog|save', { ...options })
  },
}

/** Writes a file at a path that the save dialog just returned (each such path once). */
export async function writeSaveFile(path: string, data: string | Uint8Array | ArrayBuffer): Promise<void> {
  const api = pageApi()
  if (!api) throw notInHost('plugin:fs|write_file')
  try {
    await api.fs.writeFile(path, data)
  } catch (e) {
    throw toHostError('plugin:fs|write_file', e)
  }
}

/** A download the host saved: the name the page offered, where it went, and that folder. */
export interface SavedDownload {
  name: string
  path: string
  folder: string
}

// Longer than any page download takes to be written.
export const DOWNLOAD_WAIT_MS = 60_000

interface DownloadWaiter {
  name: string
  settle: (saved: SavedDownload | null, error?: Error) => void
}
const downloadWaiters: DownloadWaiter[] = []
let downloadsHeard: Promise<void> | null = null

// The host's word on a download goes to the waiter of that name, else to the oldest one.
function downloadOutcome(payload: unknown, failed: boolean): void {
  const p = (payload ?? {}) as Partial<SavedDownload> & { error?: unknown }
  let i = downloadWaiters.findIndex((w) => w.name === p.name)
  if (i < 0) i = 0
  const waiter = downloadWaiters.splice(i, 1)[0]
  if (!waiter) return
  if (failed) waiter.settle(null, new Error(String(p.error || 'The download failed')))
  else waiter.settle({ name: String(p.name ?? waiter.name), path: String(p.path ?? ''), folder: String(p.folder ?? '') })
}

function hearDownloads(): Promise<void> {
  downloadsHeard ??= Promise.all([
    listen('download:saved', (e) => downloadOutcome(e.payload, false)),
    listen('download:failed', (e) => downloadOutcome(e.payload, true)),
  ]).then(
    () => undefined,
    (e) => {
      downloadsHeard = null
      throw e
    },
  )
  return downloadsHeard
}

/**
 * Runs `start`, the page's download of `name`, and answers where the host saved
 * it (rejecting when the host could not). Outside the host, or when the host
 * says nothing in time, null.
 */
export async function watchHostDownload(name: string, start: () => void, timeoutMs = DOWNLOAD_WAIT_MS): Promise<SavedDownload | null> {
  if (!isInHost()) {
    start()
    return null
  }
  await hearDownloads()
  return new Promise<SavedDownload | null>((resolve, reject) => {
    const waiter: DownloadWaiter = {
      name,
      settle: (saved, error) => {
        clearTimeout(timer)
        if (error) reject(error)
        else resolve(saved)
      },
    }
    const timer = setTimeout(() => {
      const i = downloadWaiters.indexOf(waiter)
      if (i >= 0) downloadWaiters.splice(i, 1)
      resolve(null)
    }, timeoutMs)
    downloadWaiters.push(waiter)
    start()
  })
}

/** Opens the folder the host saves downloads into. */
export async function openDownloadFolder(): Promise<void> {
  await invoke('open_download_folder')
}

/** Restarts the program; outside the host reloads the page. */
export async function restartApp(): Promise<void> {
  if (!isInHost()) {
    window.location.reload()
    return
  }
  await invoke('plugin:process|restart')
}

export const notification = {
  async isPermissionGranted(): Promise<boolean> {
    if (isInHost()) return invoke<boolean>('plugin:notification|is_permission_granted')
    return typeof Notification !== 'undefined' && Notification.permission === 'granted'
  },
  async requestPermission(): Promise<NotificationPermission> {
    if (isInHost()) return invoke<NotificationPermission>('plugin:notification|request_permission')
    if (typeof Notification === 'undefined') return 'denied'
    return Notification.requestPermission()
  },
  /** A desktop notification (freedesktop in the host, a web notification outside). */
  async send(options: NotificationOptions): Promise<void> {
    if (isInHost()) {
      await invoke('plugin:notification|notify', { options: { ...options } })
      return
    }
    if (typeof Notification !== 'undefined' && Notification.permission === 'granted') {
      new Notification(options.title, { body: options.body, icon: options.icon })
    }
  },
}

export const updater = {
  /** What the update endpoint offers that is newer than this version, or null. */
  async check(): Promise<UpdateRecord | null> {
    const api = pageApi()
    if (!api) throw notInHost('plugin:updater|check')
    try {
      return await api.updater.check()
    } catch (e) {
      throw toHostError('plugin:updater|check', e)
    }
  },
  /** Downloads, verifies and installs `update`, reporting the download on `onEvent`. */
  async downloadAndInstall(update: UpdateRecord, onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const api = pageApi()
    if (!api) throw notInHost('plugin:updater|download_and_install')
    try {
      await api.updater.downloadAndInstall(update, onEvent)
    } catch (e) {
      throw toHostError('plugin:updater|download_and_install', e)
    }
  },
}
