import { toast } from '../overlays/toast'

// The web view reads a blob address when the download actually begins, which
// can lag the click; the address is released a while later, not at once.
export const DOWNLOAD_URL_LIFETIME_MS = 10_000
// Long enough to read the path and reach its button.
export const SAVED_TOAST_MS = 8000

/** Where a download was saved, and a way to show it to the trader. */
export interface SavedFile {
  path: string
  openFolder: () => void
}

/**
 * Runs `start` (the download of `fileName`) and answers where it was saved: the
 * desktop host tells; a browser keeps that to itself.
 */
export type DownloadWatcher = (fileName: string, start: () => void) => Promise<SavedFile | null>

let watcher: DownloadWatcher | null = null

export function setDownloadWatcher(w: DownloadWatcher | null): void {
  watcher = w
}

/** Downloads the blob as `fileName`: where it went when the page can learn it, else null. */
export function downloadBlob(blob: Blob, fileName: string): Promise<SavedFile | null> {
  const start = () => {
    const url = URL.createObjectURL(blob)
    const a = document.createElement('a')
    a.href = url
    a.download = fileName
    a.rel = 'noopener'
    a.style.display = 'none'
    document.body.appendChild(a)
    a.click()
    a.remove()
    setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS)
  }
  if (!watcher) {
    start()
    return Promise.resolve(null)
  }
  return watcher(fileName, start)
}

/** Says where a download went, with a button that opens its folder. */
export function toastSavedFile(saved: SavedFile, title: string, message?: string): void {
  toast(title, {
    description: message ? `${message} · Guardado en ${saved.path}` : `Guardado en ${saved.path}`,
    variant: 'success',
    timeout: SAVED_TOAST_MS,
    action: { label: 'Abrir carpeta', onClick: saved.openFolder },
  })
}

/** A table's own export: a toast says where it went, or that it could not be saved. */
export async function saveExport(saving: Promise<SavedFile | null>): Promise<void> {
  try {
    const saved = await saving
    if (saved) toastSavedFile(saved, 'Archivo guardado')
  } catch (e) {
    toast('No se pudo guardar el archivo', { description: e instanceof Error ? e.message : String(e), variant: 'danger' })
  }
}
