// Shape of the page API that the desktop host injects as `window.__TRADER__`.

export interface HostEvent<T = unknown> {
  event: string
  /** Label of the window that received the event. */
  windowLabel: string
  payload: T
}

export type UnlistenFn = () => void

export interface OsInfo {
  eol: string
  os_type: string
  platform: string
  family: string
  version: string
  arch: string
  exe_extension: string
}

export interface DialogOptions {
  title?: string
  kind?: 'info' | 'warning' | 'error'
  okButtonLabel?: string
  cancelButtonLabel?: string
}

export interface SaveDialogOptions {
  title?: string
  defaultPath?: string
  filters?: { name: string; extensions: string[] }[]
}

export interface NotificationOptions {
  title: string
  body?: string
  icon?: string
}

/** An update the host's updater found; `rid` names it for the install. */
export interface UpdateRecord {
  rid: number
  version: string
  date: string | null
  currentVersion: string
  body: string
}

/** Messages of the updater's download. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export interface PageApi {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  event: {
    listen(event: string, handler: (e: HostEvent) => void): Promise<UnlistenFn>
    emit(event: string, payload?: unknown): Promise<null>
    emitTo(target: string, event: string, payload?: unknown): Promise<null>
  }
  app: {
    getName(): Promise<string>
    getVersion(): Promise<string>
    getIdentifier(): Promise<string>
  }
  window: {
    readonly label: string
    close(): Promise<null>
    setFocus(): Promise<null>
    isFocused(): Promise<boolean>
    title(): Promise<string>
    innerSize(): Promise<{ width: number; height: number }>
  }
  dialog: {
    message(message: string, options?: DialogOptions | string): Promise<null>
    ask(message: string, options?: DialogOptions | string): Promise<boolean>
    confirm(message: string, options?: DialogOptions | string): Promise<boolean>
    save(options?: SaveDialogOptions): Promise<string | null>
  }
  fs: {
    writeFile(path: string, data: string | Uint8Array | ArrayBuffer): Promise<null>
  }
  updater: {
    check(): Promise<UpdateRecord | null>
    downloadAndInstall(update: UpdateRecord, onEvent?: (e: DownloadEvent) => void): Promise<null>
  }
  process: {
    restart(): Promise<null>
  }
  notification: {
    isPermissionGranted(): Promise<boolean>
    requestPermission(): Promise<NotificationPermission>
    sendNotification(options: NotificationOptions | string): Promise<null>
  }
  os: OsInfo
}

declare global {
  interface Window {
    __TRADER__?: PageApi
  }
}

export function pageApi(): PageApi | undefined {
  return typeof window === 'undefined' ? undefined : window.__TRADER__
}
